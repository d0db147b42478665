// The English and French text table that InitTranslations registers.
#pragma once

#include <cstddef>
#include <span>

// One row: the lookup key (UTF-8), the English display text (null when it is
// the key itself) and the French display text, both UTF-8.
struct TextRow {
  const char* key;
  const char* english;
  const char* french;
};

// A block of rows registered together; blocks come in registration order and
// a later row for the same key replaces the earlier text.
struct TextGroup {
  const char* name;
  std::span<const TextRow> rows;
};

std::span<const TextGroup> TextGroups();

// The English display text of a row.
inline const char* EnglishText(const TextRow& row) { return row.english ? row.english : row.key; }
