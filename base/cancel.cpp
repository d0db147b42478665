/*
 * Holds a per-thread pointer to a cancel flag. ScopedThreadCancel installs a flag and restores the
 * earlier one when it ends, so nested scopes unwind in order.
 */
#include "base/cancel.h"

namespace {
thread_local const std::atomic<bool>* t_flag = nullptr;
}  // namespace

const std::atomic<bool>* ThreadCancelFlag() { return t_flag; }

bool ThreadCancelled() { return t_flag && t_flag->load(); }

ScopedThreadCancel::ScopedThreadCancel(const std::atomic<bool>* flag) : before_(t_flag) { t_flag = flag; }

ScopedThreadCancel::~ScopedThreadCancel() { t_flag = before_; }
