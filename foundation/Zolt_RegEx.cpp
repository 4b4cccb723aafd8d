/*
 * Runs one expression against Qt text by handing the engine UTF-8 copies and decoding what comes
 * back. Setting an expression stores its text and drops the compiled form; Exec and Replace both
 * go through Compile, which builds that form once and raises the error for a malformed expression.
 * Exec fills the stored groups that MatchCount and GetMatch read, while Replace leaves them alone.
 */
#include "foundation/Zolt_RegEx.h"

// Must stand before the header: it ties the unsuffixed engine names used below to the 8-bit
// library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <QByteArray>
#include <vector>

struct TRegularExpression::TCompiled {
    pcre2_code* Code = nullptr;
};

namespace {

QString EngineMessage(int errorCode)
{
    PCRE2_UCHAR buffer[256];
    // Negative when the engine has no text for the code; the number is shown instead.
    if (pcre2_get_error_message(errorCode, buffer, sizeof buffer) < 0)
        return QStringLiteral("error %1").arg(errorCode);
    return QString::fromUtf8(reinterpret_cast<const char*>(buffer));
}

PCRE2_SPTR Units(const QByteArray& bytes)
{
    return reinterpret_cast<PCRE2_SPTR>(bytes.constData());
}

// Frees a match block at scope end.
struct TMatchData {
    // Sized from the pattern, so every group has a slot and a successful match cannot return 0 for
    // lack of room.
    explicit TMatchData(pcre2_code* code) : Data(pcre2_match_data_create_from_pattern(code, nullptr)) {}
    ~TMatchData() { pcre2_match_data_free(Data); }
    TMatchData(const TMatchData&) = delete;
    TMatchData& operator=(const TMatchData&) = delete;
    pcre2_match_data* Data;
};

} // namespace

TRegularExpression::TRegularExpression() = default;

TRegularExpression::TRegularExpression(const QString& expression, TRegExOptions options)
    : FOptions(options)
{
    SetExpression(expression);
}

TRegularExpression::~TRegularExpression()
{
    ReleaseCode();
}

void TRegularExpression::ReleaseCode()
{
    if (FCompiled) {
        pcre2_code_free(FCompiled->Code);
        delete FCompiled;
        // Compile takes a non-null pointer as already built, so it must not outlive the code.
        FCompiled = nullptr;
    }
}

void TRegularExpression::SetExpression(const QString& expression)
{
    // Dropping the old code makes the next use compile the new text. Groups of an earlier Exec
    // stay readable until the next one.
    ReleaseCode();
    FExpression = expression;
    FHasExpression = true;
}

void TRegularExpression::Compile()
{
    if (FCompiled)
        return;
    if (!FHasExpression)
        throw ERegularExpressionError(QStringLiteral("No regular expression has been set"));

    // UTF mode only makes the engine read our UTF-8 text as characters; the matching options
    // are exactly the ones asked for.
    uint32_t flags = PCRE2_UTF;
    if (FOptions.Contains(roIgnoreCase))
        flags |= PCRE2_CASELESS;
    if (FOptions.Contains(roMultiLine))
        flags |= PCRE2_MULTILINE;
    if (FOptions.Contains(roSingleLine))
        flags |= PCRE2_DOTALL;

    const QByteArray pattern = FExpression.toUtf8();
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code = pcre2_compile(Units(pattern), pattern.size(), flags, &errorCode, &errorOffset, nullptr);
    if (!code)
        throw ERegularExpressionError(QStringLiteral("Invalid regular expression \"%1\": %2 at offset %3")
                                          .arg(FExpression, EngineMessage(errorCode))
                                          .arg(qulonglong(errorOffset)));
    FCompiled = new TCompiled{code};
}

bool TRegularExpression::Exec(const QString& value)
{
    // Cleared before anything can throw, so a failed search leaves MatchCount at 0.
    FGroups.clear();
    Compile();

    const QByteArray subject = value.toUtf8();
    TMatchData match(FCompiled->Code);
    if (!match.Data)
        throw ERegularExpressionError(QStringLiteral("Out of memory for a regular expression match"));
    const int rc = pcre2_match(FCompiled->Code, Units(subject), subject.size(), 0, 0, match.Data, nullptr);
    if (rc == PCRE2_ERROR_NOMATCH)
        return false;
    if (rc < 0)
        throw ERegularExpressionError(EngineMessage(rc));

    // rc is 1 + the highest group that took part, which is what MatchCount reports.
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.Data);
    // Offsets count UTF-8 bytes, so each group is cut from the bytes and then decoded: "b" in "éb"
    // is bytes 2 to 3. With (a)|(b) on "b", rc is 3; group 1 is unset but still stored, as empty
    // text, which keeps group 2 at index 2.
    for (int i = 0; i < rc; ++i) {
        const PCRE2_SIZE start = ovector[2 * i];
        const PCRE2_SIZE end = ovector[2 * i + 1];
        if (start == PCRE2_UNSET || end < start)
            FGroups.append(QString());
        else
            FGroups.append(QString::fromUtf8(subject.constData() + start, qsizetype(end - start)));
    }
    return true;
}

qint32 TRegularExpression::MatchCount() const
{
    return qint32(FGroups.size());
}

QString TRegularExpression::GetMatch(qint32 index) const
{
    if (index < 0 || index >= FGroups.size())
        return QString();
    return FGroups.at(index);
}

QString TRegularExpression::Replace(const QString& inputStr, const QString& replaceStr)
{
    Compile();

    const QByteArray subject = inputStr.toUtf8();
    const QByteArray replacement = replaceStr.toUtf8();
    const uint32_t flags = PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_UNSET_EMPTY | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH;

    // A first guess: 5 bytes of subject and 2 of replacement give 71. When the result is longer,
    // the overflow flag makes the engine report the full length, final zero included, and the
    // second attempt fits.
    std::vector<PCRE2_UCHAR> out(size_t(subject.size()) + size_t(replacement.size()) + 64);
    for (int attempt = 0; attempt < 2; ++attempt) {
        PCRE2_SIZE length = out.size();
        const int rc = pcre2_substitute(FCompiled->Code, Units(subject), subject.size(), 0, flags, nullptr, nullptr,
                                        Units(replacement), replacement.size(), out.data(), &length);
        if (rc >= 0)
            return QString::fromUtf8(reinterpret_cast<const char*>(out.data()), qsizetype(length));
        if (rc != PCRE2_ERROR_NOMEMORY || attempt > 0)
            throw ERegularExpressionError(QStringLiteral("Cannot replace with \"%1\": %2")
                                              .arg(replaceStr, EngineMessage(rc)));
        out.resize(length);   // the engine told us the length it needs
    }
    return inputStr;   // not reached
}
