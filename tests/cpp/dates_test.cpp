/*
 * Checks the date and number parsing in the metadata layer against tables of inputs and expected
 * results. PDF date strings and XMP date strings are compared through dates_equivalent, and XMP
 * dates are also parsed directly into ParsedDate fields and instants. Tests that depend on the
 * local zone run their checks inside a ZoneScope block, and the expected values assume the zone
 * that block names. Two smaller tables cover xmp_integer_value and signed_decimal.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "metadata.h"
#include "zone_scope.h"

namespace {

using lumret::metadata::dates_equivalent;
using lumret::metadata::ParsedDate;
using lumret::metadata::signed_decimal;
using lumret::metadata::xmp_integer_value;
using lumret::testing::ZoneScope;


// One equivalence case: a PDF date string, an XMP date string, and whether dates_equivalent should
// report them as the same instant.
struct EquivalenceRow {
    const char* pdf;
    const char* xmp;
    bool equivalent;
};

// Uses EXPECT rather than ASSERT, so every row is checked even after a failure, and each failure
// prints both strings.
void expect_rows(const std::initializer_list<EquivalenceRow>& rows) {
    for (const auto& row : rows) {
        EXPECT_EQ(dates_equivalent(row.pdf, row.xmp), row.equivalent) << row.pdf << " vs " << row.xmp;
    }
}

TEST(DatesEquivalent, InUtc) {
    ZoneScope zone("UTC");
    // Rows are worked offsets. For example, 12:00 at +01'00' is 11:00 UTC, and 12:00 at -05'30' is
    // 17:30 UTC. "D:200311300000" matches "2004" because an XMP year alone parses to month index
    // -1, day 0, which is 30 November 2003. Hour 24 rolls a PDF date to 00:00 the next day, while
    // an XMP hour of 24 becomes 23:00 and second 60 becomes 59. The Julian offset is 9 days in
    // January 1500 and 10 days at 4 October 1582.
    expect_rows({
        {"D:20040101120000Z", "2004-01-01T12:00:00Z", true},
        {"D:20040101120000Z", "2004-01-01T13:00:00+01:00", true},
        {"D:20040101120000Z", "2004-01-01T12:00:00.001Z", false},
        {"D:20040101120000+01'00'", "2004-01-01T11:00:00Z", true},
        {"D:20040101120000+01'00", "2004-01-01T11:00:00Z", true},
        {"D:20040101120000-05'30'", "2004-01-01T17:30:00Z", true},
        {"D:20040101120000+01'00''", "2004-01-01T11:00:00Z", false},
        {"D:20040101120000+01'00''", "2004-01-01T12:00:00Z", false},
        // A short date without a zone is UTC; an XMP year alone is the day
        // before the first of its month index -1.
        {"D:2004", "2004-01-01T00:00:00Z", true},
        {"D:2004", "2004", false},
        {"D:2004", "2003-11-30T00:00:00Z", false},
        {"D:200311300000", "2004", true},
        // An offset hour above 23 counts as UTC; Z with digits must be zero.
        {"D:20040101120000+25'00'", "2004-01-01T12:00:00Z", true},
        {"D:20040101120000Z05", "2004-01-01T12:00:00Z", false},
        {"D:20040101120000Z00", "2004-01-01T12:00:00Z", true},
        {"D:20040101120000Z00'00'", "2004-01-01T12:00:00Z", true},
        {"D:20040101120000Z00'01'", "2004-01-01T12:00:00Z", false},
        {"D:20040101120000+01'0", "2004-01-01T11:00:00Z", false},
        {"D:20040101120000+1", "2004-01-01T12:00:00Z", false},
        {"D:20040101120000X", "2004-01-01T12:00:00Z", false},
        // A zone is only read after all fourteen digits.
        {"D:200401011200Z", "2004-01-01T12:00:00Z", false},
        // Hour 24 rolls over in a PDF date; the XMP hour clamps to 23.
        {"D:20040101240000Z", "2004-01-02T00:00:00Z", true},
        {"D:20040101230000Z", "2004-01-01T24:00Z", true},
        {"D:20040101235900Z", "2004-01-01T23:59:60Z", false},
        {"D:20040101235959Z", "2004-01-01T23:59:60Z", true},
        {"D:20041301000000Z", "2005-01-01T00:00:00Z", true},
        {"D:20040100000000Z", "2003-12-31T00:00:00Z", true},
        // Julian calendar before 15 October 1582 for PDF dates only.
        {"D:15000101000000Z", "1500-01-01T00:00:00Z", false},
        {"D:15000101000000Z", "1500-01-10T00:00:00Z", true},
        {"D:15821015000000Z", "1582-10-15T00:00:00Z", true},
        {"D:15821004000000Z", "1582-10-14T00:00:00Z", true},
        // Digits of other scripts count in PDF dates, not in XMP dates.
        {"D:\xD9\xA2\xD9\xA0\xD9\xA0\xD9\xA4", "2004-01-01T00:00:00Z", true},
        {"D:2004", "\xD9\xA2\xD9\xA0\xD9\xA0\xD9\xA4", false},
        // Malformed inputs.
        {"", "2004", false},
        {"D", "2004", false},
        {"2004", "2004", false},
        {"D:200", "2004", false},
        {"D:20040", "2004-01-01T00:00:00Z", false},
        {"D:2004a1", "2004-01-01T00:00:00Z", false},
        {"D:20040101120000+01'00'00000000000", "2004-01-01T11:00:00Z", false},
        {"D:20040101120000Z", "2004-01-01T12:00:00ZZ", false},
        {"D:20040101120000Z", "2004-01-01T12:00:00 ", false},
        {"D:20040101120000Z", "2004-01-01T12:00:00.Z", false},
        {"D:20040101120000Z", "noon", false},
    });
}

// Expected fields of ParsedDate::from_xmp for one input. Rejected rows give only text and
// accepted, so the zero defaults are never compared.
struct XmpDateRow {
    const char* text;
    bool accepted;
    // month_index counts from zero, so "2004-05" expects 4. An absent month is -1.
    int32_t year = 0, month_index = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
    std::optional<int32_t> offset = std::nullopt;
};

// Out-of-range fields become the nearest allowed value instead of failing the parse. For example,
// month 13 gives index 11, day 45 gives 31, month 00 gives index 0 and day 00 gives 1, and year
// 12345 gives 9999. An offset hour of 0530 clamps to 23, giving 23 * 60 minutes, and -02:30 gives
// -150. Fraction digits are truncated to milliseconds, so ".0015" gives 1. With ten digits,
// ".0123456789" keeps its value 123456789 and scales to 12.
TEST(XmpDate, FieldsAreClampedNotRefused) {
    const XmpDateRow rows[] = {
        {"", true, 0, -1, 0, 0, 0, 0, 0, std::nullopt},
        {"2004", true, 2004, -1, 0, 0, 0, 0, 0, std::nullopt},
        {"-2004", true, 2004, -1, 0, 0, 0, 0, 0, std::nullopt},
        {"2004-05", true, 2004, 4, 0, 0, 0, 0, 0, std::nullopt},
        {"2004-13-45", true, 2004, 11, 31, 0, 0, 0, 0, std::nullopt},
        {"2004-00-00", true, 2004, 0, 1, 0, 0, 0, 0, std::nullopt},
        {"12345", true, 9999, -1, 0, 0, 0, 0, 0, std::nullopt},
        {"2004-01-01T12", true, 2004, 0, 1, 12, 0, 0, 0, std::nullopt},
        {"2004-01-01T12Z", true, 2004, 0, 1, 12, 0, 0, 0, 0},
        {"2004-01-01T12:30+01", true, 2004, 0, 1, 12, 30, 0, 0, 60},
        {"2004-01-01T24:61:60", true, 2004, 0, 1, 23, 59, 59, 0, std::nullopt},
        {"2004-01-01T12:00:00+0530", true, 2004, 0, 1, 12, 0, 0, 0, 23 * 60},
        {"2004-01-01T12:00:00-02:30", true, 2004, 0, 1, 12, 0, 0, 0, -150},
        {"2004-01-01T12:00:00.5", true, 2004, 0, 1, 12, 0, 0, 500, std::nullopt},
        {"2004-01-01T12:00:00.0015Z", true, 2004, 0, 1, 12, 0, 0, 1, 0},
        {"2004-01-01T12:00:00.123456789", true, 2004, 0, 1, 12, 0, 0, 123, std::nullopt},
        // Ten digits above the nine-digit maximum: scaled from 999999999.
        {"2004-01-01T12:00:00.9876543210", true, 2004, 0, 1, 12, 0, 0, 99, std::nullopt},
        {"2004-01-01T12:00:00.0123456789", true, 2004, 0, 1, 12, 0, 0, 12, std::nullopt},
        // Digit runs that wrap in 32 bits end clamped, never overflowing.
        {"4294967296", true, 0, -1, 0, 0, 0, 0, 0, std::nullopt},
        {"2147483648", true, 0, -1, 0, 0, 0, 0, 0, std::nullopt},
        {"2004-01", true, 2004, 0, 0, 0, 0, 0, 0, std::nullopt},
        {"2004-", false},
        {"2004-x", false},
        {"2004/01", false},
        {"2004-01-", false},
        {"2004-01-01 12:00", false},
        {"2004-01-01T", false},
        {"2004-01-01T12:", false},
        {"2004-01-01T12:00:", false},
        {"2004-01-01T12.5", false},
        {"2004-01-01T12:00x", false},
        {"2004-01-01T12:00:00x", false},
        {"2004-01-01T12:00:00.5x", false},
        {"2004-01-01T12:00:00.", false},
        {"2004-01-01T12:00:00+", false},
        {"2004-01-01T12:00:00+01:", false},
        {"2004-01-01T12:00:00+01:00:00", false},
        {"2004-01-01T12:00:00+01x", false},
        {"2004-01-01T12:00:00Z ", false},
        {"T12", false},
        {"-", false},
        {"word", false},
    };
    // The loop checks acceptance first and skips field checks for rejected input. Because
    // ASSERT_EQ ends the test on a mismatch, no empty optional is ever dereferenced.
    for (const auto& row : rows) {
        auto date = ParsedDate::from_xmp(row.text);
        ASSERT_EQ(date.has_value(), row.accepted) << row.text;
        if (!date) continue;
        EXPECT_EQ(date->year, row.year) << row.text;
        EXPECT_EQ(date->month_index, row.month_index) << row.text;
        EXPECT_EQ(date->day, row.day) << row.text;
        EXPECT_EQ(date->hour, row.hour) << row.text;
        EXPECT_EQ(date->minute, row.minute) << row.text;
        EXPECT_EQ(date->second, row.second) << row.text;
        EXPECT_EQ(date->millisecond, row.millisecond) << row.text;
        EXPECT_EQ(date->offset_minutes, row.offset) << row.text;
        // Every accepted XMP date is flagged proleptic Gregorian, unlike PDF dates, which use the
        // Julian calendar before October 1582.
        EXPECT_TRUE(date->proleptic_gregorian);
    }
}

// Every numeric field is 100000 nines long. Parsing must still succeed and land each field within
// its clamp: year 0 to 9999, millisecond 0 to 999, and offset at most 23 * 60 + 59 = 1439 minutes.
TEST(XmpDate, VeryLongDigitRunsAreReadBounded) {
    const std::string digits(100000, '9');
    auto date = ParsedDate::from_xmp(digits + "-" + digits + "-" + digits + "T" + digits + ":" + digits +
                                     ":" + digits + "." + digits + "+" + digits + ":" + digits);
    ASSERT_TRUE(date.has_value());
    EXPECT_GE(date->year, 0);
    EXPECT_LE(date->year, 9999);
    EXPECT_GE(date->millisecond, 0);
    EXPECT_LE(date->millisecond, 999);
    ASSERT_TRUE(date->offset_minutes.has_value());
    EXPECT_LE(*date->offset_minutes, 23 * 60 + 59);
}

// Under UTC, instant_millis counts from 1970-01-01. The year-zero value is 719528 days times
// 86400000 ms, negated.
TEST(XmpDate, InstantOfTheEpochAndBeforeIt) {
    ZoneScope zone("UTC");
    EXPECT_EQ(ParsedDate::from_xmp("1970-01-01T00:00:00Z")->instant_millis(), 0);
    EXPECT_EQ(ParsedDate::from_xmp("1969-12-31T23:59:59.999Z")->instant_millis(), -1);
    EXPECT_EQ(ParsedDate::from_xmp("0000-01-01T00:00:00Z")->instant_millis(), -62167219200000);
    // Year 0 with month index -1 falls in year -1 of the proleptic calendar.
    EXPECT_EQ(ParsedDate::from_xmp("")->instant_millis(), -62167219200000 - 32 * 86400000LL);
}

// A PDF date without a zone is read as UTC, and an XMP date without a zone as local time. They
// agree only when the local zone is UTC.
TEST(DatesEquivalent, LocalTimeOnlyForXmpDatesWithoutZone) {
    {
        ZoneScope zone("UTC");
        EXPECT_TRUE(dates_equivalent("D:20040101120000", "2004-01-01T12:00:00"));
    }
    {
        ZoneScope zone("Europe/Berlin");
        // In Berlin, winter local noon is 11:00 UTC, so only "D:20040101110000" matches. In July
        // the +02:00 offset gives 10:00 UTC.
        EXPECT_FALSE(dates_equivalent("D:20040101120000", "2004-01-01T12:00:00"));
        EXPECT_TRUE(dates_equivalent("D:20040101110000", "2004-01-01T12:00:00"));
        EXPECT_TRUE(dates_equivalent("D:20040701100000", "2004-07-01T12:00:00"));
        // With Z on both sides, the local zone plays no part.
        EXPECT_TRUE(dates_equivalent("D:20040101120000Z", "2004-01-01T12:00:00Z"));
    }
}

TEST(DatesEquivalent, BerlinSkippedAndRepeatedHours) {
    ZoneScope zone("Europe/Berlin");
    // 2021-03-28 02:00 to 03:00 does not exist: the offset in force before
    // the skip (+01:00) applies.
    EXPECT_TRUE(dates_equivalent("D:20210328013000Z", "2021-03-28T02:30:00"));
    EXPECT_TRUE(dates_equivalent("D:20210328010000Z", "2021-03-28T03:00:00"));
    EXPECT_TRUE(dates_equivalent("D:20210328005959Z", "2021-03-28T01:59:59"));
    // 2021-10-31 02:00 to 03:00 happens twice: the later instant is taken.
    EXPECT_TRUE(dates_equivalent("D:20211031013000Z", "2021-10-31T02:30:00"));
    // Reading 02:30 at +02:00 would give 00:30 UTC. That is the earlier of the two instants, so it
    // must not match.
    EXPECT_FALSE(dates_equivalent("D:20211031003000Z", "2021-10-31T02:30:00"));
    EXPECT_TRUE(dates_equivalent("D:20211031020000Z", "2021-10-31T03:00:00"));

    // local_offsets_at takes a wall time expressed as epoch seconds. It returns no offset for a
    // skipped time, both offsets in ascending order for a repeated time, and one offset otherwise.
    EXPECT_TRUE(lumret::metadata::local_offsets_at(1616898600 /* 2021-03-28T02:30 */).empty());
    EXPECT_EQ(lumret::metadata::local_offsets_at(1635647400 /* 2021-10-31T02:30 */),
              (std::vector<int64_t>{3600, 7200}));
    EXPECT_EQ(lumret::metadata::local_offsets_at(1609502400 /* 2021-01-01T12:00 */),
              (std::vector<int64_t>{3600}));
}

// Noon on 29 December, read at the offset before the skip, is 22:00 UTC that day. Noon on 31
// December is 22:00 UTC on 30 December.
TEST(DatesEquivalent, ApiaSkippedDay) {
    ZoneScope zone("Pacific/Apia");
    // 30 December 2011 never happened in Samoa, and three hours back are
    // still inside the skipped day: no instant, so never equivalent.
    EXPECT_FALSE(ParsedDate::from_xmp("2011-12-30T12:00:00")->instant_millis().has_value());
    EXPECT_FALSE(dates_equivalent("D:20111230120000Z", "2011-12-30T12:00:00"));
    // 22:00 UTC on the 30th is the instant of noon on the 31st. Rejecting it here shows that
    // skipped wall times are not moved onto the following day.
    EXPECT_FALSE(dates_equivalent("D:20111230220000Z", "2011-12-30T12:00:00"));
    // Noon of the days around it: 48 hours of wall time, 24 hours apart.
    EXPECT_TRUE(dates_equivalent("D:20111229220000Z", "2011-12-29T12:00:00"));
    EXPECT_TRUE(dates_equivalent("D:20111230220000Z", "2011-12-31T12:00:00"));
    // Just after midnight of the skipped day, the offset before it applies.
    EXPECT_TRUE(dates_equivalent("D:20111230110000Z", "2011-12-30T01:00:00"));
}

// The value must fit a signed 32-bit integer, with one optional leading sign and no surrounding
// spaces or decimal point.
TEST(XmpIntegerValue, SignsDigitsAndRange) {
    const struct {
        const char* text;
        std::optional<int32_t> value;
    } rows[] = {
        {"2", 2},
        {"+2", 2},
        {"-0", 0},
        {"0003", 3},
        {"\xD9\xA2", 2},            // ARABIC-INDIC DIGIT TWO
        {"\xE0\xA5\xA9", 3},        // DEVANAGARI DIGIT THREE
        {"\xEF\xBC\x91", 1},        // FULLWIDTH DIGIT ONE
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", std::nullopt},
        {"+2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1.0", std::nullopt},
        {"+-1", std::nullopt},
        {"\xC2\xB2", std::nullopt},            // SUPERSCRIPT TWO is not Nd
        {"\xF0\x9D\x9F\x8E", std::nullopt},    // MATHEMATICAL BOLD DIGIT ZERO: a surrogate pair
        {"\xFF", std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(xmp_integer_value(row.text), row.value) << row.text;
}

// signed_decimal accepts an optional sign and digits. When fraction_allowed is true, one point
// with at least one digit after it is also allowed, so ".5" and "-.5" pass but "1." and "." do
// not. Exponents are never accepted, and with fraction_allowed false, "1.0" fails.
TEST(SignedDecimal, IntegerAndRealForms) {
    const struct {
        const char* text;
        bool fraction_allowed;
        bool accepted;
    } rows[] = {
        {".5", true, true},   {"-0.25", true, true}, {"+7", true, true},   {"12", false, true},
        {"-12", false, true}, {"1.", true, false},   {"+", true, false},   {"", true, false},
        {"1.2.3", true, false}, {"1e3", true, false}, {"1.0", false, false}, {"+-1", true, false},
        {" 1", true, false},  {".", true, false},    {"-.5", true, true},  {"\xD9\xA2", false, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(signed_decimal(row.text, row.fraction_allowed), row.accepted) << row.text;
}

}  // namespace
