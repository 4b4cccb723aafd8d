// Safe file and folder names from outside input (event codes, student IDs, uploaded file
// names): one name component that cannot leave the folder it is meant for.
#pragma once

#include <QString>

namespace Zolt {

// One safe name component: the invisible characters that can make a name look like
// another (every format character of Unicode's class Cf, the whole tag block
// U+E0000..U+E007F, the line and paragraph separators U+2028 and U+2029) and lone
// surrogates are dropped; every path separator ("/" and "\"), control character
// (U+0000..U+001F, U+007F..U+009F) and ":" becomes "_"; the name ".." becomes "_" (dots
// inside a name, "report..v2.pdf", stay); a leading "." becomes "_"; an empty result
// becomes "_". Names longer than maxUtf8Bytes bytes of UTF-8 are shortened, keeping an
// extension of up to 16 characters. Ordinary names ("Ann", "answer.pdf", "ABC123") are
// returned unchanged.
QString SafeFileName(const QString& name, int maxUtf8Bytes = 200);

// True when path, made absolute and cleaned ("." and ".." resolved, no symbolic links
// followed), lies strictly inside folder (also made absolute and cleaned).
bool PathIsInside(const QString& folder, const QString& path);

} // namespace Zolt
