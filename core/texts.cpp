/*
 * Fills both lookup tables from the text table's groups in order, so a later row for a key
 * overwrites the earlier text.
 */
#include "base/text.h"
#include "core/texts.h"
#include "core/translate.h"

namespace {

void RegisterGroup(const TextGroup& group) {
  for (const TextRow& row : group.rows) {
    AddTranslation("en", row.key, Utf8ToWide(EnglishText(row)));
    AddTranslation("fr", row.key, Utf8ToWide(row.french));
  }
}

}  // namespace

void InitTranslations() {
  for (const TextGroup& group : TextGroups()) RegisterGroup(group);
}
