/*
 * Runs a four-row table through the product's text conversions in both directions, then tries an
 * id outside the table and texts that match no row exactly.
 */
#include "model/Data_ProductID.h"

#include <gtest/gtest.h>

namespace {

struct ProductRow {
    TProductID id;
    const char* text;
    const char* fee;
};

const ProductRow kProducts[] = {
    {pidNone, "None", ""},
    {pidAny, "Any", ""},
    {pidCreateEvent, "Create Event", "Tovra Event Fee"},
    {pidUploadFile, "Upload File", "Tovra Upload Fee"},
};

TEST(ProductID, DisplayStringsAndFeeDescriptions)
{
    for (const auto& row : kProducts) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(ProductID_ToString(row.id), QString::fromUtf8(row.text));
        EXPECT_EQ(ProductID_FeeDescription(row.id), QString::fromUtf8(row.fee));
        EXPECT_EQ(ProductID_FromString(QString::fromUtf8(row.text)), row.id);
        EXPECT_EQ(ProductID_FromString(QString::fromUtf8(row.text).toLower()), row.id);
        EXPECT_EQ(ProductID_FromString(QString::fromUtf8(row.text).toUpper()), row.id);
    }
    // The id 9 is in no row of the table, so it falls back to the text of pidNone and to an empty
    // fee.
    EXPECT_EQ(ProductID_ToString(static_cast<TProductID>(9)), QStringLiteral("None"));
    EXPECT_EQ(ProductID_FeeDescription(static_cast<TProductID>(9)), QString());
}

TEST(ProductID, UnknownTextsReadAsNone)
{
    // Letter case is forgiven but blanks are not: "Upload File " with its trailing blank reads as
    // pidNone, as does "CreateEvent" without its inner one.
    for (const char* text : {"", "Upload", "Upload File ", " Any", "CreateEvent", "bogus"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ProductID_FromString(QString::fromUtf8(text)), pidNone);
    }
}

} // namespace
