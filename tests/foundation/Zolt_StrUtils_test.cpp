/*
 * Checks Fetch, which returns the text before the first delimiter and leaves what follows it in
 * the same string, so repeated calls walk through a list. One test compares single calls with a
 * table, the other runs Fetch in a loop.
 */
#include "foundation/Zolt_StrUtils.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

TEST(StrUtils, FetchCutsAtTheFirstDelimiter)
{
    const struct {
        QString Source, Delimiter, Head, Rest;
    } cases[] = {
        {"a&b&c", "&", "a", "b&c"},  {"abc", "&", "abc", ""},    {"a::b::c", "::", "a", "b::c"},
        {"&x", "&", "", "x"},        {"x&", "&", "x", ""},       {"", "&", "", ""},
        {"aXbxc", "x", "aXb", "c"},  // case-sensitive
        {"a:b", "", "a:b", ""},      // an empty delimiter is never found
    };
    for (const auto& c : cases) {
        QString source = c.Source;
        EXPECT_EQ(Fetch(source, c.Delimiter), c.Head) << c.Source.toStdString();
        EXPECT_EQ(source, c.Rest) << c.Source.toStdString();
    }
}

TEST(StrUtils, FetchLoopsAlwaysEnd)
{
    for (const QString& delimiter : {QString("&"), QString(), QString("&&")}) {
        QString source = "a&&b&c";
        QStringList parts;
        // The limit of 100 parts turns a source that never empties into a failed comparison
        // instead of an endless loop.
        while (!source.isEmpty() && parts.size() < 100)
            parts << Fetch(source, delimiter);
        if (delimiter == "&")
            EXPECT_EQ(parts, QStringList({"a", "", "b", "c"}));
        else if (delimiter.isEmpty())
            EXPECT_EQ(parts, QStringList({"a&&b&c"}));
        else
            EXPECT_EQ(parts, QStringList({"a", "b&c"}));
    }
}

} // namespace
