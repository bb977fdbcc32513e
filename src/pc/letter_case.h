// Letter case as DOS folds it: only the letters a-z and A-Z, every other
// byte (those from 128 up included) as it is.
#ifndef PENMARK_PC_LETTER_CASE_H_
#define PENMARK_PC_LETTER_CASE_H_

#include <string>
#include <string_view>

// |c| with a-z made upper case.
inline char FoldLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// A copy of |s| with a-z made upper case.
std::string UpperCase(std::string_view s);

// True when |a| and |b| are equal with the letters folded.
bool SameFolded(std::string_view a, std::string_view b);

#endif  // PENMARK_PC_LETTER_CASE_H_
