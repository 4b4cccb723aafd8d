// TRegularExpression: one Perl-compatible regular expression (libpcre2-8), compiled on first
// use, with the first match of the last search and its groups kept for reading.
#pragma once

#include "foundation/Zolt_Common.h"

#include <QString>
#include <QStringList>
#include <initializer_list>

enum TRegExOption { roNone = 0, roIgnoreCase = 1, roMultiLine = 2, roSingleLine = 3 };

// A set of TRegExOption values.
class TRegExOptions {
public:
    constexpr TRegExOptions() = default;
    constexpr TRegExOptions(TRegExOption option) : FBits(1u << option) {}
    constexpr TRegExOptions(std::initializer_list<TRegExOption> options)
    {
        for (TRegExOption o : options)
            FBits |= 1u << o;
    }
    constexpr bool Contains(TRegExOption option) const { return (FBits & (1u << option)) != 0; }
    constexpr void Include(TRegExOption option) { FBits |= 1u << option; }
    constexpr bool operator==(const TRegExOptions&) const = default;

private:
    unsigned FBits = 0;
};

// Raised when an expression does not compile, a replacement text is malformed, or an
// expression is used before one was set. The message carries the engine's reason.
class ERegularExpressionError : public EZoltError {
public:
    using EZoltError::EZoltError;
};

class TRegularExpression {
public:
    // No expression and no options: SetExpression must come before Exec or Replace.
    TRegularExpression();
    TRegularExpression(const QString& expression, TRegExOptions options);
    ~TRegularExpression();
    TRegularExpression(const TRegularExpression&) = delete;
    TRegularExpression& operator=(const TRegularExpression&) = delete;

    // Replaces the expression; it is compiled (with the options of the constructor) when it
    // is first used, so a malformed one raises ERegularExpressionError from Exec or Replace.
    void SetExpression(const QString& expression);

    // Searches value for the first match and keeps it; true when there is one.
    bool Exec(const QString& value);
    // 0 after a failed Exec, else 1 + the number of the highest group that took part.
    qint32 MatchCount() const;
    // Entry index of the last match (0 = whole match); empty when out of range or when the
    // group did not take part. Never fails.
    QString GetMatch(qint32 index) const;

    // inputStr with every match replaced by replaceStr; "$1", "${1}", "${name}" and "$$" are
    // expanded, a group that did not take part gives the empty text.
    QString Replace(const QString& inputStr, const QString& replaceStr);

private:
    void Compile();
    void ReleaseCode();

    struct TCompiled;
    TCompiled* FCompiled = nullptr;      // the engine's expression, built on first use
    QString FExpression;
    bool FHasExpression = false;
    QStringList FGroups;                 // the stored match; empty when the last Exec failed
    TRegExOptions FOptions;
};
