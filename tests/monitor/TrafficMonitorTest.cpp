// The traffic monitor: the recorder against the simulated drive with faults,
// the model's batches and cap, the filter, and the window's controls.
#include "drive/Registers.h"
#include "link/TrafficDecoder.h"
#include "link/TrafficRecorder.h"
#include "monitor/TrafficCellDelegate.h"
#include "monitor/TrafficModel.h"
#include "monitor/TrafficMonitorWindow.h"
#include "support/DriveFixture.h"
#include "support/Eventually.h"
#include "support/PlatformInput.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

using drivelink::ReplyVerdict;
using drivelink::TrafficRow;
namespace reg = drivelink::reg;

namespace {

// A DriveRig with a recorder on its link that appends every recorded row to rows in arrival order.
// The base is built first, so the link exists before the recorder is given it.
struct RecordedRig : testing_support::DriveRig {
    drivelink::TrafficRecorder recorder{link};
    QList<TrafficRow> rows;
    // Passing false leaves the port closed, so a test can open it itself and see the opening
    // recorded as a row.
    explicit RecordedRig(bool connected = true) : DriveRig(connected)
    {
        QObject::connect(&recorder, &drivelink::TrafficRecorder::recorded,
                         [this](const TrafficRow& row) { rows.append(row); });
    }
};

// Builds a row with only its kind, register and failure flag set. The model, delegate and filter
// tests need nothing more to place or filter a row.
TrafficRow row(TrafficRow::Kind kind, int reg, bool failure = false)
{
    TrafficRow r;
    r.kind = kind;
    r.reg = reg;
    r.failure = failure;
    return r;
}

} // namespace

// Each attempt is a request row and a reply row in wire order, bytes as the
// drive logged them; a silent attempt's reply row is empty and says so.
TEST(TrafficRecorder, rowsMatchTheDrivesOwnLogFrameForFrameUnderFaults)
{
    RecordedRig rig;
    // With faultyReplies at 1 only the first reply is spoiled, so each operation still succeeds on
    // its retry. That gives two attempts per operation, which is why six verdicts are expected
    // below.
    rig.drive.faults().corruptCrc = true;
    rig.drive.faults().faultyReplies = 1;
    ASSERT_TRUE(rig.link.read(reg::PeakCurrent).ok());
    // The faults are reset between operations so that one fault cannot leak into the next
    // operation's attempts.
    rig.drive.faults() = {};
    rig.drive.faults().wrongEcho = true;
    rig.drive.faults().faultyReplies = 1;
    ASSERT_TRUE(rig.link.write(reg::IdleTime, quint16(1500)).ok());
    rig.drive.faults() = {};
    rig.drive.faults().silent = true;
    rig.drive.faults().faultyReplies = 1;
    ASSERT_TRUE(rig.link.read(reg::MircoStep).ok());

    const QList<sim::FrameRecord>& frames = rig.drive.frames();
    // The drive logs one frame per attempt, and the recorder gives each frame a request row and a
    // reply row, so twice as many rows as frames.
    ASSERT_EQ(rig.rows.size(), 2 * frames.size());
    for (int i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(rig.rows.at(2 * i).kind, TrafficRow::Kind::Request);
        EXPECT_EQ(rig.rows.at(2 * i).bytes, frames.at(i).request) << i;
        EXPECT_EQ(rig.rows.at(2 * i + 1).kind, TrafficRow::Kind::Reply);
        EXPECT_EQ(rig.rows.at(2 * i + 1).bytes, frames.at(i).reply) << i;
    }
    // Only rows that carry a verdict are collected, giving one verdict per attempt in wire order.
    QStringList verdicts;
    for (const TrafficRow& r : rig.rows)
        if (r.verdict)
            verdicts << r.verdictText();
    EXPECT_EQ(verdicts.join(QLatin1Char(',')).toStdString(),
              "bad CRC,good,wrong echo,good,none within the wait,good");
    // Row 1 is the reply to the first attempt, the one with the corrupted CRC.
    EXPECT_TRUE(rig.rows.at(1).failure);
    // The last row is the good reply of the retried MircoStep read, decoded as name, register
    // number and value.
    EXPECT_EQ(rig.rows.last().decoded.toStdString(), "MircoStep (32) = 1");
}

TEST(TrafficRecorder, portEventsAndTheLostLineAreRowsAndTimeStartsAtTheOpening)
{
    // Starting disconnected lets the opening itself become the first row.
    RecordedRig rig(false);
    QString reason;
    ASSERT_TRUE(rig.link.openPort(QStringLiteral("COM1"), 38400, &reason));
    rig.link.closePort();
    // With no traffic between opening and closing, only the two port events are rows.
    ASSERT_EQ(rig.rows.size(), 2);
    EXPECT_EQ(rig.rows.at(0).decoded.toStdString(), "connect: COM1 opened at 38400 baud");
    // Time is counted from the opening, so the first row lies near zero; the 1000 ms bound leaves
    // room for a slow machine.
    EXPECT_LT(rig.rows.at(0).msSincePortOpened, 1000);
    EXPECT_EQ(rig.rows.at(1).decoded.toStdString(), "close: COM1 closed");
    // A close asked for by the program is not marked as a failure.
    EXPECT_FALSE(rig.rows.at(1).failure);
}

TEST(TrafficRecorder, logFileHoldsOneLinePerRow)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("traffic.log"));
    {
        testing_support::DriveRig rig;
        drivelink::TrafficRecorder recorder(rig.link);
        drivelink::TrafficLogFile log(recorder, path);
        ASSERT_TRUE(log.isOpen());
        ASSERT_TRUE(rig.link.write(reg::PeakCurrent, quint16(3072)).ok());
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One write makes two lines: its request and the drive's echo.
    ASSERT_EQ(lines.size(), 2);
    // Fields are tab-separated; the request bytes hold register 0x001F (31) and value 0x0C00
    // (3072).
    EXPECT_TRUE(lines.at(0).contains(QStringLiteral("\trequest\t01 06 00 1F 0C 00 ")));
    EXPECT_TRUE(lines.at(1).endsWith(QStringLiteral("\techo PeakCurrent (31) = 3072 (3.00 A)\tgood")));
}

TEST(TrafficRecorder, logFileThatCannotBeWrittenSaysSo)
{
    testing_support::DriveRig rig;
    drivelink::TrafficRecorder recorder(rig.link);
    // A path in a folder that does not exist fails at construction, and the log says why.
    drivelink::TrafficLogFile log(recorder, QStringLiteral("/nonexistent-folder/traffic.log"));
    EXPECT_FALSE(log.isOpen());
    EXPECT_FALSE(log.errorText().isEmpty());
}

// /dev/full answers every write with ENOSPC, as a full disk does: the first
// row stops the log, it says so once, and the link carries on.
TEST(TrafficRecorder, logFileOnAFullDiskStopsAndSaysSoOnce)
{
    // The test is skipped where /dev/full does not exist or cannot be written.
    if (!QFileInfo(QStringLiteral("/dev/full")).isWritable())
        GTEST_SKIP() << "no /dev/full here";
    testing_support::DriveRig rig;
    drivelink::TrafficRecorder recorder(rig.link);
    drivelink::TrafficLogFile log(recorder, QStringLiteral("/dev/full"));
    ASSERT_TRUE(log.isOpen());
    QSignalSpy failed(&log, &drivelink::TrafficLogFile::failed);
    ASSERT_TRUE(rig.link.write(reg::PeakCurrent, quint16(3072)).ok());
    // The second operation records more rows after the failure. failed must still have fired once,
    // and the link must still answer.
    ASSERT_TRUE(rig.link.read(reg::PeakCurrent).ok());
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.first().first().toString(),
              QStringLiteral("the traffic log /dev/full could not be written: No space left on device"));
    EXPECT_TRUE(log.hasFailed());
    EXPECT_FALSE(log.isOpen());
}

// --- the model ------------------------------------------------------------------

TEST(TrafficModel, rowsJoinInOneBatchPerFlushAndTheOldestGoPastTheCap)
{
    // The cap is 5 rows.
    monitor::TrafficModel model(5);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy dropped(&model, &monitor::TrafficModel::rowsDropped);
    for (int i = 0; i < 8; ++i)
        model.append(row(TrafficRow::Kind::Request, i));
    // append only queues a row; nothing reaches the view until flush.
    EXPECT_EQ(model.rowCount(), 0);
    model.flush();
    // Eight queued rows arrive in a single rowsInserted.
    EXPECT_EQ(inserted.size(), 1);
    ASSERT_EQ(model.rowCount(), 5);
    // Eight rows against a cap of 5: registers 0 to 2 are dropped and 3 to 7 stay, oldest first.
    EXPECT_EQ(model.row(0).reg, 3);
    EXPECT_EQ(model.row(4).reg, 7);
    EXPECT_EQ(model.droppedCount(), 3);
    // The whole batch's drops are announced by one rowsDropped.
    ASSERT_EQ(dropped.size(), 1);

    model.append(row(TrafficRow::Kind::Request, 8));
    model.flush();
    // One more row pushes out register 3, so register 4 leads and the dropped count reaches 4.
    EXPECT_EQ(model.row(0).reg, 4);
    EXPECT_EQ(model.droppedCount(), 4);
    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
    // clear also resets the dropped count.
    EXPECT_EQ(model.droppedCount(), 0);
}

// A painted cell is kept by its row's serial: the serial must stay with its
// row when older rows go and must never be given again, even after clear.
TEST(TrafficModel, serialsStayWithTheirRowsAndAreNeverGivenTwice)
{
    // With a cap of 3, five appended rows leave registers 2, 3 and 4.
    monitor::TrafficModel model(3);
    // The serial is read through SerialRole on column 0.
    auto serialOf = [&model](int row) { return model.index(row, 0).data(monitor::TrafficModel::SerialRole).toLongLong(); };
    for (int i = 0; i < 5; ++i)
        model.append(row(TrafficRow::Kind::Request, i));
    model.flush();
    ASSERT_EQ(model.row(1).reg, 3);
    const qint64 serialOfReg3 = serialOf(1);
    const qint64 newest = serialOf(2);
    // Rows appended one after another get consecutive serials.
    EXPECT_EQ(serialOf(0) + 1, serialOfReg3);

    model.append(row(TrafficRow::Kind::Request, 5));
    model.flush();
    // Register 3 moves from row 1 to row 0 when register 2 goes, but its serial goes with it.
    ASSERT_EQ(model.row(0).reg, 3);
    EXPECT_EQ(serialOf(0), serialOfReg3);
    EXPECT_GT(serialOf(2), newest);

    const qint64 lastBeforeClear = serialOf(2);
    model.clear();
    model.append(row(TrafficRow::Kind::Request, 6));
    model.flush();
    // clear does not restart the serials, so the first row after it is numbered past every earlier
    // one.
    EXPECT_GT(serialOf(0), lastBeforeClear);
}

// The cached cells must look exactly like the ordinary delegate's, also once
// the selection moves and once cleared rows are followed by new ones.
TEST(TrafficCellDelegate, paintsWhatTheOrdinaryDelegatePaints)
{
    monitor::TrafficModel model;
    // Appends an event, a request and a failed reply, each with decoded text, then flushes them as
    // one batch.
    auto fill = [&model](int firstReg) {
        for (const TrafficRow& r : {row(TrafficRow::Kind::Event, -1), row(TrafficRow::Kind::Request, firstReg),
                                    row(TrafficRow::Kind::Reply, firstReg, true)}) {
            TrafficRow shown = r;
            shown.decoded = QStringLiteral("register %1").arg(r.reg);
            model.append(shown);
        }
        model.flush();
    };
    fill(31);
    QTableView plain;
    QTableView cached;
    // Only this view uses the caching delegate; the plain view keeps the default delegate as the
    // reference.
    cached.setItemDelegate(new monitor::TrafficCellDelegate(&cached));
    for (QTableView* view : {&plain, &cached}) {
        view->setModel(&model);
        view->resize(600, 160);
    }
    // The views are compared pixel by pixel.
    auto same = [&] { return plain.grab().toImage() == cached.grab().toImage(); };
    EXPECT_TRUE(same());

    for (QTableView* view : {&plain, &cached})
        view->selectionModel()->select(model.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_TRUE(same());

    model.clear();
    // New rows at the rows' old positions must not be painted from cells cached for the cleared
    // rows.
    fill(79);
    EXPECT_TRUE(same());
}

// A reg of -1 asks for no register filter; shown lists the source rows expected, in order.
struct FilterCase {
    const char* name;
    int reg;
    bool failuresOnly;
    QList<int> shown;  // source rows
};
// Lets gtest print a case by its name.
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }
class TrafficFilterTable : public ::testing::TestWithParam<FilterCase> {};

TEST_P(TrafficFilterTable, showsTheRowsAsked)
{
    monitor::TrafficModel model;
    // Source rows: 0 event, 1 request 31, 2 failed reply 31, 3 request 79, 4 reply 79, 5 failed
    // event.
    for (const TrafficRow& r : {row(TrafficRow::Kind::Event, -1), row(TrafficRow::Kind::Request, 31),
                                row(TrafficRow::Kind::Reply, 31, true), row(TrafficRow::Kind::Request, 79),
                                row(TrafficRow::Kind::Reply, 79), row(TrafficRow::Kind::Event, -1, true)})
        model.append(r);
    model.flush();
    monitor::TrafficFilter filter;
    filter.setSourceModel(&model);
    filter.setRegister(GetParam().reg);
    filter.setFailuresOnly(GetParam().failuresOnly);
    QList<int> shown;
    for (int i = 0; i < filter.rowCount(); ++i)
        shown << filter.mapToSource(filter.index(i, 0)).row();
    EXPECT_EQ(shown, GetParam().shown);
}

// Events carry register -1 yet pass a register filter. So filtering on 79 keeps rows 0 and 5, and
// failures of 31 include the failed event 5.
INSTANTIATE_TEST_SUITE_P(Table, TrafficFilterTable,
                         ::testing::Values(FilterCase{"everything", -1, false, {0, 1, 2, 3, 4, 5}},
                                           FilterCase{"oneRegisterKeepsLineEvents", 79, false, {0, 3, 4, 5}},
                                           FilterCase{"failuresOnly", -1, true, {2, 5}},
                                           FilterCase{"failuresOfOneRegister", 31, true, {2, 5}}));

// --- the window ---------------------------------------------------------------------

class TrafficMonitorWindowTest : public ::testing::Test {
protected:
    // The rig is declared before the window so its link exists when the window is built.
    testing_support::DriveRig rig;
    monitor::TrafficMonitorWindow window{rig.link};
};

TEST_F(TrafficMonitorWindowTest, pausedTheViewHoldsStillAndResumedTheRowsArrive)
{
    window.setPaused(true);
    ASSERT_TRUE(rig.link.read(reg::PeakCurrent).ok());
    // Two of the window's ticks pass while paused, each a chance for the rows to join.
    int ticks = 0;
    // The window's timer is found by its object name, and its timeouts are counted.
    QObject::connect(window.findChild<QTimer*>(QStringLiteral("rowTick")), &QTimer::timeout, &window, [&ticks] { ++ticks; });
    ASSERT_TRUE(testing_support::eventually([&ticks] { return ticks >= 2; }));
    EXPECT_EQ(window.model().rowCount(), 0);
    // The read's request and reply rows wait in the queue.
    EXPECT_EQ(window.model().pendingCount(), 2);
    window.setPaused(false);
    // Resuming joins the queued rows at once, without waiting for a tick.
    EXPECT_EQ(window.model().rowCount(), 2);
}

TEST_F(TrafficMonitorWindowTest, savesTextAndCsvAndCopiesTheSelectedRows)
{
    ASSERT_TRUE(rig.link.write(reg::PeakCurrent, quint16(3072)).ok());
    // Flushing directly makes the rows visible without waiting for the timer.
    window.model().flush();
    QTemporaryDir dir;
    QString error;
    // The file read back holds the CSV header, then the request and echo rows, quoted.
    ASSERT_TRUE(window.saveTo(dir.filePath(QStringLiteral("t.csv")), &error)) << error.toStdString();
    QFile csv(dir.filePath(QStringLiteral("t.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(csv.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines.at(0), TrafficRow::csvHeader());
    EXPECT_TRUE(lines.at(2).endsWith(QStringLiteral("\"echo PeakCurrent (31) = 3072 (3.00 A)\",\"good\"")));

    // A path in a missing folder fails and fills in the error.
    EXPECT_FALSE(window.saveTo(dir.filePath(QStringLiteral("missing/t.txt")), &error));
    EXPECT_FALSE(error.isEmpty());

    // Copying gives the selected row's own text line.
    window.view().selectRow(1);
    EXPECT_EQ(window.selectedRowsText(), window.model().row(1).toTextLine());
}

// --- the window among the program's windows ------------------------------------------

// A tool window the window manager keeps above its owner, yet one with no
// owner as far as modality goes: a modal tool window of the main window does not
// block it (the end-to-end monitor test clicks it past one).
TEST(TrafficMonitorWindow, isShownAboveItsOwnerWithoutBelongingToIt)
{
    testing_support::DriveRig rig;
    QWidget owner;
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    monitor::TrafficMonitorWindow window(rig.link);
    // The owner is passed only to showAbove; the checks below show it becomes neither parent
    // widget nor transient parent.
    window.showAbove(&owner);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.windowType(), Qt::Tool);
    EXPECT_EQ(window.parentWidget(), nullptr);
    EXPECT_EQ(window.windowHandle()->transientParent(), nullptr);
}

TEST(TrafficMonitorWindow, remembersItsPlaceAndSizeFromOneClosingToTheNextWindow)
{
    testing_support::DriveRig rig;
    QRect closedAt;
    {
        monitor::TrafficMonitorWindow first(rig.link);
        first.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&first));
        first.setGeometry(QRect(140, 160, 700, 300));
        // The geometry is read back from the window rather than taken from the request, since the
        // window manager may place it otherwise.
        closedAt = first.geometry();
        // Escape, typed as a user would, hides the window and ends its first life.
        testing_support::typeKeyAsUser(&first, Qt::Key_Escape, QStringLiteral("\x1b"));
        EXPECT_FALSE(first.isVisible());
    }
    monitor::TrafficMonitorWindow second(rig.link);
    // A fresh window finds the place the first one left.
    ASSERT_TRUE(second.restorePlace());
    second.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
    EXPECT_EQ(second.geometry(), closedAt);
}
