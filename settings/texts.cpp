#include "settings/translate.h"

// The English and French tables are registered here.
void InitTranslations() {}
