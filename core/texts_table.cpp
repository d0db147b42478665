// The rows of the text table, in registration order. The third group registers
// the Options dialog's texts again, so the dialog's wording wins over the
// earlier announcement wording where the two differ.
#include "core/texts.h"

namespace {

#include "core/texts_table.inc"

const TextGroup kGroups[] = {
    {"symbolic", kSymbolicTexts},
    {"messages", kMessageTexts},
    {"announcements", kAnnouncementTexts},
    {"menus and dialogs", kMenuAndDialogTexts},
};

}  // namespace

std::span<const TextGroup> TextGroups() { return kGroups; }
