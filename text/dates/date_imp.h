// text/dates/date_imp.h
//
// The date implementation object that holds every date of the system: an
// abstract interface with one implementation, DateImpWin32, which keeps the
// fields of a local calendar date and time (16-bit each, as the language
// sees them) and does its calendar work through the platform layer's
// SYSTEMTIME and FILETIME arithmetic and its texts through the user locale.
//
// Fields may be set out of range (month 13, day 0, negative values); the
// date is brought back into range, carrying into the neighbouring fields,
// the next time anything is read, so the order of assignments does not
// matter. Dates follow the proleptic Gregorian calendar for every year the
// 16-bit year field holds (-32768 to 32767, year 0 being 1 BC); an instant
// beyond that range is held as the nearest end of it.
//
// Made only by NewDateImp; there is no virtual destructor: the owner frees
// the object with RuntimeFreeBlock and nothing else.
#pragma once

#include "platform/process/time.h"
#include "runtime/strings/string_record.h"

#include <cstdint>
#include <string>

enum : int32_t {
    kDateFieldYear = 0,
    kDateFieldMonth = 1,
    kDateFieldDay = 2,
    kDateFieldHour = 3,
    kDateFieldMinute = 4,
    kDateFieldSecond = 5,
    kDateFieldDayOfWeek = 6,   // 1 Sunday to 7 Saturday
    kDateFieldDayOfYear = 7,
    kDateFieldWeekOfYear = 8,   // week 1 is the Sunday-to-Saturday week of January 1
};

enum : int32_t {
    kDateTextShortDate = 0,
    kDateTextLongDate = 1,
    kDateTextAbbreviatedDate = 2,
    kDateTextShortTime = 3,
    kDateTextLongTime = 4,
};

// The module name of the date implementation's reports.
inline constexpr char kDateImpModule[] = "DateImpWin32";

// Virtual operations in this slot order.
class DateImp {
public:
    virtual void Normalize() = 0;
    // Sets the date to now, local time, unless something has given it one.
    virtual void EnsureInitialized() = 0;
    virtual void SetField(int32_t field, int32_t value) = 0;
    virtual int32_t GetField(int32_t field) = 0;
    // One reference for the caller; the empty string (nil) when the locale
    // cannot show the date.
    virtual StringRecord* GetDateString(int32_t kind) = 0;
    // Seconds since 1904-01-01 00:00:00 of the local calendar, milliseconds
    // in the fraction.
    virtual double GetTotalSeconds() = 0;
    virtual void SetTotalSeconds(double seconds) = 0;
    // A date in the user locale's short-date order, or with a month name;
    // false, with nothing changed, for a text it cannot read.
    virtual bool ParseDate(TALVstring const& text);
    virtual void SetFromFileTime(FILETIME const& utc) = 0;
    virtual void GetFileTime(FILETIME* utc) = 0;

protected:
    DateImp() = default;
    ~DateImp() = default;
};

class DateImpWin32 final : public DateImp {
public:
    DateImpWin32();

    void Normalize() override;
    void EnsureInitialized() override;
    void SetField(int32_t field, int32_t value) override;
    int32_t GetField(int32_t field) override;
    StringRecord* GetDateString(int32_t kind) override;
    double GetTotalSeconds() override;
    void SetTotalSeconds(double seconds) override;
    bool ParseDate(TALVstring const& text) override;
    void SetFromFileTime(FILETIME const& utc) override;
    void GetFileTime(FILETIME* utc) override;

    // Moves the clock fields to show the same instant at another offset from
    // UTC (hours east); the offset enters nothing else.
    void SetGMTOffset(double hours);
    double GMTOffset() const { return m_gmt_offset; }

private:
    int64_t local_milliseconds() const;   // from 1601-01-01, normalised fields
    void set_local_milliseconds(int64_t milliseconds);
    void to_system_time(SYSTEMTIME* out) const;
    void from_system_time(SYSTEMTIME const& in);

    double m_gmt_offset { 0.0 };
    bool m_initialized { false };
    bool m_changed { false };
    int16_t m_day { 0 };
    int16_t m_month { 0 };
    int16_t m_year { 0 };
    int16_t m_hour { 0 };
    int16_t m_minute { 0 };
    int16_t m_second { 0 };
    int16_t m_weekday { 0 };        // 1 Sunday to 7 Saturday
    int16_t m_milliseconds { 0 };
    bool m_normalizing { false };
};

// A new DateImpWin32 from the runtime's allocator; never nil.
DateImp* NewDateImp();

// A text whose digits and letters can be read byte by byte: UTF-16 text in
// UTF-8, any other as it is.
TALVstring DateTextAsBytes(TALVstring const& text);

// The positions (0, 1, 2) of month, day and year in a short-date picture: by
// the first M, d and y outside quotes; a missing one takes the next free
// position, in the order month, day, year.
struct ShortDateOrder {
    int month, day, year;
};
ShortDateOrder GetShortDateOrder(std::string const& picture);
// A long-date picture with "dddd" and "MMMM" shortened to three letters,
// again until nothing changes; quoted text is kept.
std::string AbbreviateLongDateFormat(std::string const& picture);
