#include "template/language.h"

LanguageTable BuiltInLanguage() {
  LanguageTable t;
  t.dayNames = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  t.monthNames = {"",     "January", "February",  "March",   "April",    "May",     "June",
                  "July", "August",  "September", "October", "November", "December"};
  t.monthFirst = 1;
  return t;
}

void LoadLanguageTable(LanguageTable* table) {
  // Filled in with the language file; until then the built-in names.
  *table = BuiltInLanguage();
}
