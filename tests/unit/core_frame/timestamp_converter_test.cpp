// The date converters of the document models: instants kept across zones, the ISO text form, failures.

#include "core/firestore/timestamp_converter.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace larkspan {
namespace {

using fb::firestore::Timestamp;
using fb::firestore::Value;

std::string failureOf(const std::function<void()>& read) {
  try {
    read();
  } catch (const DateFormatException& error) {
    return error.what();
  }
  return "no failure";
}

TEST(DateTimeValueConverter, WritesUtcIsoAndReadsTheSameInstant) {
  const QDateTime at(QDate(2024, 3, 5), QTime(8, 8, 9, 120), QTimeZone(3600));
  const QString text = DateTimeValueConverter::toJson(at);
  EXPECT_EQ(text, "2024-03-05T07:08:09.120Z");
  const QDateTime back = DateTimeValueConverter::fromJson(QJsonValue(text));
  EXPECT_EQ(back.toMSecsSinceEpoch(), at.toMSecsSinceEpoch());
  EXPECT_EQ(back.timeSpec(), Qt::LocalTime);
  EXPECT_EQ(DateTimeValueConverter::fromJson(Value(text)).toMSecsSinceEpoch(), at.toMSecsSinceEpoch());

  EXPECT_EQ(isoDateTimeText(QDateTime(QDate(12345, 1, 2), QTime(3, 4, 5), Qt::UTC)),
            "+012345-01-02T03:04:05.000Z");
  EXPECT_EQ(isoDateTimeText(QDateTime(QDate(-5, 1, 2), QTime(0, 0), Qt::UTC)), "-000005-01-02T00:00:00.000Z");
  EXPECT_EQ(isoDateTimeText(QDateTime(QDate(33, 1, 2), QTime(0, 0), Qt::UTC)), "0033-01-02T00:00:00.000Z");
}

TEST(DateTimeValueConverter, ReadsTimestampsAsLocalTimesOfTheInstant) {
  const QDateTime read = DateTimeValueConverter::fromJson(Value(Timestamp(1709622489, 120'456'789)));
  EXPECT_EQ(read.toMSecsSinceEpoch(), 1709622489120);
  EXPECT_EQ(read.timeSpec(), Qt::LocalTime);
  // Before the epoch, the milliseconds round down, not towards zero.
  EXPECT_EQ(DateTimeValueConverter::fromJson(Value(Timestamp(-1, 999'500'000))).toMSecsSinceEpoch(), -1);
}

TEST(DateTimeValueConverter, NonDatesFail) {
  EXPECT_EQ(failureOf([] { DateTimeValueConverter::fromJson(Value(42)); }), "Not a date: int");
  EXPECT_EQ(failureOf([] { DateTimeValueConverter::fromJson(QJsonValue(true)); }), "Not a date: bool");
  EXPECT_EQ(failureOf([] { DateTimeValueConverter::fromJson(QJsonValue(QJsonValue::Null)); }),
            "Not a date: null");
  EXPECT_EQ(failureOf([] { DateTimeValueConverter::fromJson(QJsonValue("5 March")); }),
            "Invalid date format: 5 March");
}

TEST(NullableDateTimeValueConverter, NoneForMissingOrNullAndFailsForNumbers) {
  EXPECT_EQ(NullableDateTimeValueConverter::fromJson(QJsonValue(QJsonValue::Undefined)), std::nullopt);
  EXPECT_EQ(NullableDateTimeValueConverter::fromJson(QJsonValue(QJsonValue::Null)), std::nullopt);
  EXPECT_EQ(NullableDateTimeValueConverter::fromJson(Value()), std::nullopt);
  EXPECT_EQ(failureOf([] { NullableDateTimeValueConverter::fromJson(QJsonValue(3.5)); }),
            "Not a date: double");
  EXPECT_EQ(failureOf([] { NullableDateTimeValueConverter::fromJson(Value(7)); }), "Not a date: int");
  EXPECT_EQ(NullableDateTimeValueConverter::toJson(std::nullopt), std::nullopt);
  EXPECT_EQ(NullableDateTimeValueConverter::toJson(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)),
            "1970-01-01T00:00:00.000Z");
}

TEST(NullableTimestampConverter, TimestampsBothWays) {
  EXPECT_TRUE(NullableTimestampConverter::toJson(std::nullopt).isNull());
  EXPECT_EQ(NullableTimestampConverter::fromJson(Value()), std::nullopt);
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(1709622489120, QTimeZone("Europe/Berlin"));
  const Value written = NullableTimestampConverter::toJson(at);
  ASSERT_EQ(written.type(), Value::Type::Timestamp);
  EXPECT_EQ(written.toTimestamp(), Timestamp(1709622489, 120'000'000));
  const auto read = NullableTimestampConverter::fromJson(written);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->toMSecsSinceEpoch(), at.toMSecsSinceEpoch());
  EXPECT_EQ(read->timeSpec(), Qt::LocalTime);
  EXPECT_EQ(failureOf([] { NullableTimestampConverter::fromJson(Value("2024-01-01")); }),
            "Not a date: String");
}

}  // namespace
}  // namespace larkspan
