// The date converters of the document models: instants kept to the microsecond across zones, documents and
// the ISO text form, failures.

#include "core/firestore/timestamp_converter.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace larkspan {
namespace {

using fb::firestore::Timestamp;
using fb::firestore::Value;

// Conversions between `DateTime` and its stored forms, ISO text and document timestamps, are
// checked in both directions and down to the microsecond. This helper turns a
// `DateFormatException` into its message so that failures compare as plain strings; other
// exception types pass through and fail the test. `micros` supplies expected instants as exact
// counts. The plain converter comes first, then the nullable ones, which accept a missing or null
// value but still refuse a wrong type.
std::string failureOf(const std::function<void()>& read) {
  try {
    read();
  } catch (const DateFormatException& error) {
    return error.what();
  }
  return "no failure";
}

// The count may be negative: -1 is the last microsecond of 1969 in UTC.
DateTime micros(int64_t us) {
  return DateTime::fromMicrosSinceEpoch(us);
}

TEST(DateTimeValueConverter, WritesUtcIsoAndReadsTheSameInstant) {
  // The zone is a fixed offset of 3,600 seconds, so 08:08:09.120 there is written as 07:08:09.120
  // in UTC.
  const DateTime at =
      DateTime::fromQDateTime(QDateTime(QDate(2024, 3, 5), QTime(8, 8, 9, 120), QTimeZone(3600)));
  const QString text = DateTimeValueConverter::toJson(at);
  EXPECT_EQ(text, "2024-03-05T07:08:09.120Z");
  EXPECT_EQ(DateTimeValueConverter::fromJson(QJsonValue(text)), at);
  EXPECT_EQ(DateTimeValueConverter::fromJson(Value(text)), at);
  // Reading UTC text keeps the instant, but its calendar form is given in local time.
  EXPECT_EQ(DateTimeValueConverter::fromJson(QJsonValue(text)).toLocalDateTime().timeSpec(), Qt::LocalTime);

  const auto utc = [](QDate d, QTime t) { return DateTime::fromQDateTime(QDateTime(d, t, Qt::UTC)); };
  // Years beyond four digits, and negative ones, get a sign and six digits; year 33 is padded to
  // four without a sign.
  EXPECT_EQ(isoDateTimeText(utc(QDate(12345, 1, 2), QTime(3, 4, 5))), "+012345-01-02T03:04:05.000Z");
  EXPECT_EQ(isoDateTimeText(utc(QDate(-5, 1, 2), QTime(0, 0))), "-000005-01-02T00:00:00.000Z");
  EXPECT_EQ(isoDateTimeText(utc(QDate(33, 1, 2), QTime(0, 0))), "0033-01-02T00:00:00.000Z");
}

// Microseconds survive every way a time travels: text out and back, and texts with other fraction lengths.
TEST(DateTimeValueConverter, KeepsMicroseconds) {
  struct Case {
    int64_t us;
    const char* text;
  };
  // Six fraction digits appear when the microseconds do not fill whole milliseconds, against three
  // in the test above. For -1 the split has to round down, to second -1 plus 999,999 microseconds.
  for (const Case& c : std::vector<Case>{{1709622489120456, "2024-03-05T07:08:09.120456Z"},
                                         {1709622489000001, "2024-03-05T07:08:09.000001Z"},
                                         {-1, "1969-12-31T23:59:59.999999Z"}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DateTimeValueConverter::toJson(micros(c.us)), c.text);
    EXPECT_EQ(DateTimeValueConverter::fromJson(QJsonValue(c.text)), micros(c.us));
  }
  // The seventh digit is cut off, not rounded: .1204569 gives 120,456 microseconds, not 120,457.
  EXPECT_EQ(DateTimeValueConverter::fromJson(QJsonValue("2024-03-05T07:08:09.1204569Z")),
            micros(1709622489120456));
  // Two digits are a fraction, so .12 means 120 milliseconds and not 12; the offset then takes 08
  // back to 07 hours.
  EXPECT_EQ(DateTimeValueConverter::fromJson(QJsonValue("2024-03-05T08:08:09.12+01:00")),
            micros(1709622489120000));
}

TEST(DateTimeValueConverter, ReadsTimestampsToTheMicrosecond) {
  // 120,456,789 nanoseconds become 120,456 microseconds, the remainder being dropped.
  EXPECT_EQ(DateTimeValueConverter::fromJson(Value(Timestamp(1709622489, 120'456'789))),
            micros(1709622489120456));
  // Before the epoch, the microseconds round down, not towards zero.
  EXPECT_EQ(DateTimeValueConverter::fromJson(Value(Timestamp(-1, 999'999'500))), micros(-1));
  // The step to milliseconds rounds down as well; rounding towards zero would give 0.
  EXPECT_EQ(micros(-1).toLocalDateTime().toMSecsSinceEpoch(), -1);
}

TEST(DateTimeValueConverter, NonDatesFail) {
  EXPECT_EQ(failureOf([] { DateTimeValueConverter::fromJson(Value(42)); }), "Not a date: int");
  EXPECT_EQ(failureOf([] { DateTimeValueConverter::fromJson(QJsonValue(true)); }), "Not a date: bool");
  EXPECT_EQ(failureOf([] { DateTimeValueConverter::fromJson(QJsonValue(QJsonValue::Null)); }),
            "Not a date: null");
  EXPECT_EQ(failureOf([] { DateTimeValueConverter::fromJson(QJsonValue("5 March")); }),
            "Invalid date format: 5 March");
  // The text has the right shape, but there is no month 13, so matching the pattern alone is not
  // enough.
  EXPECT_EQ(failureOf([] { DateTimeValueConverter::fromJson(QJsonValue("2024-13-05T07:08:09.5Z")); }),
            "Invalid date format: 2024-13-05T07:08:09.5Z");
}

TEST(NullableDateTimeValueConverter, NoneForMissingOrNullAndFailsForNumbers) {
  // Undefined is what a `QJsonObject` returns for a key it lacks, so a missing field and an
  // explicit null read alike.
  EXPECT_EQ(NullableDateTimeValueConverter::fromJson(QJsonValue(QJsonValue::Undefined)), std::nullopt);
  EXPECT_EQ(NullableDateTimeValueConverter::fromJson(QJsonValue(QJsonValue::Null)), std::nullopt);
  EXPECT_EQ(NullableDateTimeValueConverter::fromJson(Value()), std::nullopt);
  EXPECT_EQ(failureOf([] { NullableDateTimeValueConverter::fromJson(QJsonValue(3.5)); }),
            "Not a date: double");
  EXPECT_EQ(failureOf([] { NullableDateTimeValueConverter::fromJson(Value(7)); }), "Not a date: int");
  EXPECT_EQ(NullableDateTimeValueConverter::toJson(std::nullopt), std::nullopt);
  // Zero is a real instant, the epoch itself, and must not be taken for a missing date.
  EXPECT_EQ(NullableDateTimeValueConverter::toJson(micros(0)), "1970-01-01T00:00:00.000Z");
}

// A document time read and written back (or used as a cursor) is the very same timestamp.
TEST(NullableTimestampConverter, TimestampsBothWaysToTheMicrosecond) {
  EXPECT_TRUE(NullableTimestampConverter::toJson(std::nullopt).isNull());
  EXPECT_EQ(NullableTimestampConverter::fromJson(Value()), std::nullopt);
  // The nanoseconds are whole multiples of 1,000, so nothing is cut off and the round trip can be
  // exact, before the epoch too.
  for (const Timestamp stored :
       {Timestamp(1709622489, 120'456'000), Timestamp(-62135596800, 1000), Timestamp(-1, 999'999'000)}) {
    SCOPED_TRACE(stored.toString().toStdString());
    const auto read = NullableTimestampConverter::fromJson(Value(stored));
    ASSERT_TRUE(read);
    const Value written = NullableTimestampConverter::toJson(read);
    ASSERT_EQ(written.type(), Value::Type::Timestamp);
    EXPECT_EQ(written.toTimestamp(), stored);
  }
  // Text is refused here even when it is a date, unlike in `DateTimeValueConverter`, which reads
  // strings.
  EXPECT_EQ(failureOf([] { NullableTimestampConverter::fromJson(Value("2024-01-01")); }),
            "Not a date: String");
}

}  // namespace
}  // namespace larkspan
