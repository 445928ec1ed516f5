// The records model of an archive and the event table's texts over it, without windows.
#include "main/records_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/date_time.h"
#include "frame/text_utils.h"
#include "main/event_table.h"

namespace {

Zelmar::ArchItem Record(int32_t slot, int minute, double c1 = 1.5) {
    Zelmar::ArchItem item;
    item.idx = slot;
    item.dateTime = EncodeDateTime(2026, 3, 9, 10, 0) + minute / 1440.0;
    item.isRead = true;
    item.c[0] = c1;
    return item;
}

std::vector<int32_t> Slots(const RecordsModel& m) {
    std::vector<int32_t> out;
    for (const Zelmar::ArchItem& item : m.Records()) out.push_back(item.idx);
    return out;
}

TEST(RecordsModel, KeepsDateTimeThenSlotOrderAndEachRecordOnce) {
    RecordsModel m;
    std::vector<RecordsModel::Change> heard;
    int resets = 0;
    m.SetObserver([&](const RecordsModel::Change& c) { heard.push_back(c); }, [&] { ++resets; });

    RecordsModel::Change c = m.Add({Record(10, 0), Record(11, 1), Record(12, 2)});
    EXPECT_TRUE(c.appended);
    EXPECT_EQ(c.inserted.size(), 3u);
    c = m.Add({Record(14, 4), Record(13, 3)});  // out of order, still after the others
    EXPECT_TRUE(c.appended);
    EXPECT_EQ(Slots(m), (std::vector<int32_t>{10, 11, 12, 13, 14}));

    // An earlier range, a record read again, two records of one minute (power-on beside the
    // regular one): the new ones take their places, the one read again stays once.
    c = m.Add({Record(8, -2), Record(12, 2), Record(9, 2), Record(7, -3)});
    EXPECT_FALSE(c.appended);
    EXPECT_FALSE(c.updated);
    ASSERT_EQ(c.inserted.size(), 3u);
    EXPECT_EQ(Slots(m), (std::vector<int32_t>{7, 8, 10, 11, 9, 12, 13, 14}));

    // New values of a record held: an update, no new place.
    c = m.Add({Record(11, 1, 7.25)});
    EXPECT_TRUE(c.updated);
    EXPECT_TRUE(c.inserted.empty());
    EXPECT_EQ(m.At(3).c[0], 7.25);

    // A date-time that was only repaired never replaces one of the record's own.
    Zelmar::ArchItem repaired = Record(13, 3, 99);
    repaired.isDateRepaired = true;
    c = m.Add({repaired});
    EXPECT_FALSE(c.updated);
    EXPECT_EQ(m.At(6).c[0], 1.5);
    EXPECT_EQ(heard.size(), 5u);

    const auto [first, last] = m.Span(Record(0, 1).dateTime, Record(0, 2).dateTime);
    EXPECT_EQ(first, 3u);
    EXPECT_EQ(last, 6u);

    m.Assign({Record(5, 0), Record(4, 0), Record(5, 0)});
    EXPECT_EQ(Slots(m), (std::vector<int32_t>{4, 5}));
    EXPECT_EQ(resets, 1);
    m.Clear();
    EXPECT_TRUE(m.Empty());
    EXPECT_EQ(resets, 2);
}

TEST(EventTableSource, TitlesThenOneRowPerMinuteRecordWithoutTextsKept) {
    RecordsModel minutes;
    EventTableSource table(minutes);
    EXPECT_EQ(table.RowCount(), 2);  // the titles and one empty row
    EXPECT_EQ(table.Text(0, 0), "№");
    EXPECT_EQ(table.Text(8, 0), "Давление");
    EXPECT_EQ(table.Text(9, 0), "включение питания");
    EXPECT_EQ(table.Text(16, 0), "зарезервировано");
    EXPECT_EQ(table.Text(1, 1), "");

    Zelmar::ArchItem r = Record(3, 61, 20.89);
    r.c[1] = 1.5;
    r.t = 23;
    r.pressure = 0.97;
    r.evt = 0x11;
    minutes.Add({r, Record(2, 0)});
    EXPECT_EQ(table.RowCount(), 3);
    const std::vector<std::string> row = {"2", "09.03.26", "11:01", "20.89", "1.5", "0",
                                          "0", "23",       "0.97",  "*",     "",    "",
                                          "",  "*",        "",      "",      ""};
    const char sep = SystemDecimalSeparator();
    for (int col = 0; col < EventTableSource::kColumns; ++col) {
        std::string expected = row[static_cast<size_t>(col)];
        for (char& ch : expected)
            if (ch == '.' && col >= 3) ch = sep;
        EXPECT_EQ(table.Text(col, 2), expected) << col;
    }
    EXPECT_EQ(table.Text(2, 1), "10:00");
    EXPECT_EQ(table.Text(17, 1), "");
    EXPECT_EQ(table.Text(0, 3), "");
}

}  // namespace
