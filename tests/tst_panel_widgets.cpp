/*
 * Exercises the front-panel widgets through Qt Test: the knob, toggle switch, seven-segment
 * readout, LED and numeric entry box, plus the pacing that limits how often they repaint. Most
 * tests build a widget, drive it with synthetic key, wheel, mouse or focus events or with setter
 * calls, and watch its signals through QSignalSpy or the FinishedLog helper, which samples the
 * knob's position at each positionChangeFinished. Paint-rate tests install the PaintWatch event
 * filter to count Paint events and record the state each paint showed, then run the event loop
 * long enough for FrameUpdate or PaintPacer to act. Tests that format or read numbers depend on
 * the default locale, which is set to US English before the first test and again after every test,
 * so a row that switches locale cannot leak into later ones.
 */
#include "panel/Knob.h"
#include "panel/Led.h"
#include "panel/NumericEdit.h"
#include "panel/FrameUpdate.h"
#include "panel/PaintPacer.h"
#include "panel/SevenSegmentReadout.h"
#include "panel/ToggleSwitch.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <functional>
#include <QtMath>
#include <cmath>
#include <limits>

namespace {

// Records the knob's position at every finished change, as a handler queuing a command would.
struct FinishedLog {
    // Filled in signal order, so the list shows both how many finished changes were raised and
    // where the knob stood at each.
    QList<double> positions;
    // The lambda captures this, so the log must not be destroyed while the knob can still emit; in
    // these tests the log lives in the same scope as the knob.
    explicit FinishedLog(Knob& knob)
    {
        // The lambda takes no arguments and queries position() when the signal arrives, so it
        // records the value the knob holds once the change has finished.
        QObject::connect(&knob, &Knob::positionChangeFinished, &knob,
                         [this, &knob] { positions.append(knob.position()); });
    }
};

// Compares element by element with an absolute tolerance of 1e-9, so sums such as 0.5 + 3 × 0.01,
// which are not exact in binary, still match 0.53.
bool sameValues(const QList<double>& a, const QList<double>& b)
{
    // The length check comes first, so an extra or missing finished change fails even when the
    // shared entries agree.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (std::abs(a[i] - b[i]) > 1e-9)
            return false;
    return true;
}

// Delivers a wheel event at the widget's centre with only a vertical angle delta; 120 units is one
// standard wheel notch, so 240 is two and 30 a quarter of one.
void sendWheel(QWidget& w, int delta)
{
    const QPointF at(w.width() / 2.0, w.height() / 2.0);
    // No pixel delta, buttons, modifiers or scroll phase, and not inverted, so the knob sees a
    // plain mouse wheel step.
    QWheelEvent event(at, w.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // sendEvent dispatches synchronously, so the knob has handled the event when this returns and
    // the caller can check positions without running the event loop.
    QApplication::sendEvent(&w, &event);
}

// A point on a circle around the knob's centre; degrees count counter-clockwise from 3 o'clock.
QPoint around(const Knob& knob, double degrees, double radius = 60)
{
    // Uses half the widget size, so the point is in the knob's own coordinates, as the QTest mouse
    // functions expect.
    const QPointF c(knob.width() / 2.0, knob.height() / 2.0);
    const double a = qDegreesToRadians(degrees);
    // Qt's y axis points down, so the sine term is negated to make positive angles turn
    // counter-clockwise on screen. Example: 90 degrees at radius 60 on a 200 × 200 knob gives
    // (100, 100 − 60) = (100, 40), straight above the centre.
    return (c + QPointF(radius * std::cos(a), -radius * std::sin(a))).toPoint();
}

// Moves the held mouse around the centre in small steps, as a hand would.
void turn(Knob& knob, double fromDegrees, double toDegrees)
{
    // At most 10 degrees per move: 90 down to 0 takes 9 moves and 90 to −210 takes 30, so
    // consecutive points stay close; equal angles give no moves at all.
    const int steps = int(std::ceil(std::abs(toDegrees - fromDegrees) / 10.0));
    // Starts at i = 1 because the mouse is already at fromDegrees from the press or the previous
    // turn; the last move lands exactly on toDegrees.
    for (int i = 1; i <= steps; ++i)
        QTest::mouseMove(&knob, around(knob, fromDegrees + (toDegrees - fromDegrees) * i / steps));
}

} // namespace

// QTest runs the private slots as test functions in declaration order; each _data slot supplies
// rows to the test slot of the same name, which then runs once per row.
class TestPanelWidgets : public QObject {
    Q_OBJECT

private slots:
    // A fixed default locale makes text checks such as "12.500" independent of the machine's
    // settings.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // Runs after every test function, undoing the locale that numericDisplayInLocale sets for its
    // rows.
    void cleanup() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void knobKeySteps_data();
    void knobKeySteps();
    void knobWheelNotches_data();
    void knobWheelNotches();
    void knobDragRaisesOneFinished();
    void knobDragStopsAtEndsWithoutWrapping();
    void knobClickWithoutMovementRaisesNothing();
    void knobCodeChangesRaiseNoFinished();
    void knobPaintsAtAnySizeAndRange_data();
    void knobPaintsAtAnySizeAndRange();
    void knobTickLabelsAtRoundSteps_data();
    void knobTickLabelsAtRoundSteps();

    void toggleChanged_data();
    void toggleChanged();

    void readoutKeepsExactValue_data();
    void readoutKeepsExactValue();
    void readoutRedrawsForNewWidth();

    void ledStates();
    void repaintOncePerFrame_data();
    void repaintOncePerFrame();
    void lampFlippedBackIsNotRepainted();
    void pacerPaintsInTheChangesPass();
    void pacerKeepsItsRateAndDeadline();

    void numericCommit_data();
    void numericCommit();
    void numericLimits();
    void numericDisplayInLocale_data();
    void numericDisplayInLocale();
    void numericPassingFocusKeepsExactValue();
    void numericCommitsOnFocusOut();
};

// ---- Knob ----

void TestPanelWidgets::knobKeySteps_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("expected");

    // Design steps until the window sets others: arrow 0.1, page 1.0; range 0..20.
    QTest::newRow("up") << int(Qt::Key_Up) << 5.0 << 5.1;
    QTest::newRow("right") << int(Qt::Key_Right) << 5.0 << 5.1;
    QTest::newRow("down") << int(Qt::Key_Down) << 5.0 << 4.9;
    QTest::newRow("left") << int(Qt::Key_Left) << 5.0 << 4.9;
    QTest::newRow("page up") << int(Qt::Key_PageUp) << 5.0 << 6.0;
    QTest::newRow("page down") << int(Qt::Key_PageDown) << 5.0 << 4.0;
    // 19.5 + 1.0 would be 20.5, so the knob must stop at the range end instead of stepping past
    // it.
    QTest::newRow("page up stops at maximum") << int(Qt::Key_PageUp) << 19.5 << 20.0;
    // At an end the position cannot move, yet the test still expects one finished change while
    // positionChanged stays silent.
    QTest::newRow("up at maximum") << int(Qt::Key_Up) << 20.0 << 20.0;
    QTest::newRow("down at zero") << int(Qt::Key_Down) << 0.0 << 0.0;
}

void TestPanelWidgets::knobKeySteps()
{
    QFETCH(int, key);
    QFETCH(double, start);
    QFETCH(double, expected);

    Knob knob;
    // The maximum is set before the position, so every start value lies inside the 0..20 range the
    // rows assume.
    knob.setMaximum(20);
    knob.setPosition(start);
    // The spy and the log are created after setPosition, so the setup change is not counted.
    QSignalSpy changed(&knob, &Knob::positionChanged);
    FinishedLog finished(knob);

    // keyClick sends the events straight to the knob, so no shown window or keyboard focus is
    // needed.
    QTest::keyClick(&knob, Qt::Key(key));
    QVERIFY(sameValues(finished.positions, {expected}));
    // Comparing start and expected exactly works because the end-stop rows use the same literal
    // for both.
    QCOMPARE(changed.count(), start == expected ? 0 : 1);

    // Every further key step is its own finished change.
    QTest::keyClick(&knob, Qt::Key(key));
    QCOMPARE(finished.positions.size(), 2);
}

void TestPanelWidgets::knobWheelNotches_data()
{
    QTest::addColumn<QList<int>>("deltas");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("step");
    QTest::addColumn<QList<double>>("finishedAt");

    QTest::newRow("one notch up") << QList<int>{120} << 5.0 << 0.1 << QList<double>{5.1};
    QTest::newRow("one notch down") << QList<int>{-120} << 5.0 << 0.1 << QList<double>{4.9};
    // With a step of 0.01 from 0.5, each notch finishes on its own, at 0.51, 0.52 and 0.53,
    // matched within 1e-9 by sameValues.
    QTest::newRow("three quick notches") << QList<int>{120, 120, 120} << 0.5 << 0.01
                                         << QList<double>{0.51, 0.52, 0.53};
    // One event with a 240 delta counts as two notches and must raise two finished changes, one
    // per notch.
    QTest::newRow("two notches in one event") << QList<int>{240} << 1.0 << 0.1 << QList<double>{1.1, 1.2};
    // Five deltas of 30 add up to 150: one whole notch of 120 completes and finishes at 1.1, and
    // the leftover 30 raises nothing.
    QTest::newRow("fine deltas add up") << QList<int>{30, 30, 30, 30, 30} << 1.0 << 0.1 << QList<double>{1.1};
    // 60 is half a notch, so nothing finishes and the list stays empty.
    QTest::newRow("less than a notch") << QList<int>{60} << 1.0 << 0.1 << QList<double>{};
    // 60 then −120: the pending half notch is dropped on reversal, so exactly one notch down is
    // taken, 1.0 − 0.1 = 0.9, rather than a net −60 that would finish nothing.
    QTest::newRow("reversing drops the part notch") << QList<int>{60, -120} << 1.0 << 0.1 << QList<double>{0.9};
    // A notch at the maximum cannot move the knob but still raises a finished change at 20.
    QTest::newRow("at maximum still finishes") << QList<int>{120} << 20.0 << 0.1 << QList<double>{20.0};
}

void TestPanelWidgets::knobWheelNotches()
{
    QFETCH(QList<int>, deltas);
    QFETCH(double, start);
    QFETCH(double, step);
    QFETCH(QList<double>, finishedAt);

    Knob knob;
    knob.setMaximum(20);
    // Each row sets its own wheel step; the expected finished positions are the start plus whole
    // notches times this step.
    knob.setWheelStep(step);
    knob.setPosition(start);
    // A real size gives sendWheel a centre point inside the widget to aim at.
    knob.resize(138, 130);
    FinishedLog finished(knob);

    for (int delta : deltas)
        sendWheel(knob, delta);
    // The failure message reports how many finished changes arrived and where the knob ended,
    // since sameValues alone only says the lists differ.
    QVERIFY2(sameValues(finished.positions, finishedAt),
             qPrintable(QStringLiteral("finished %1 times, at %2").arg(finished.positions.size()).arg(knob.position())));
}

void TestPanelWidgets::knobDragRaisesOneFinished()
{
    Knob knob;
    knob.resize(200, 200);
    knob.setMaximum(20);
    knob.setPosition(10); // pointer straight up
    QSignalSpy changed(&knob, &Knob::positionChanged);
    FinishedLog finished(knob);

    // A quarter turn clockwise is a third of the sweep: 10 + 20 / 3, at the shown resolution.
    QTest::mousePress(&knob, Qt::LeftButton, {}, around(knob, 90));
    turn(knob, 90, 0);
    // Position changes stream out while the mouse moves...
    QVERIFY(changed.count() > 1);
    // ...but the finished signal waits for the release, so a handler queuing commands sees only
    // the end of the drag.
    QVERIFY(finished.positions.isEmpty());
    QTest::mouseRelease(&knob, Qt::LeftButton, {}, around(knob, 0));

    // 10 + 20 / 3 is 16.666..., shown with two decimals as 16.67. QCOMPARE on doubles is fuzzy
    // only to about twelve significant digits, so the next check passes only if position() itself
    // holds 16.67 and not just its text.
    QVERIFY(sameValues(finished.positions, {16.67}));
    QCOMPARE(knob.position(), 16.67);
    QCOMPARE(knob.positionText(), QStringLiteral("16.67"));
}

void TestPanelWidgets::knobDragStopsAtEndsWithoutWrapping()
{
    Knob knob;
    knob.resize(200, 200);
    knob.setMaximum(20);
    knob.setPosition(10);
    QList<double> seen;
    // Keeps every emitted value in order, so the direction of movement during the drag can be
    // checked, not just the count.
    connect(&knob, &Knob::positionChanged, &knob, [&seen](double v) { seen.append(v); });
    FinishedLog finished(knob);

    // Turn clockwise past the maximum, through the dead zone and on up the far side.
    QTest::mousePress(&knob, Qt::LeftButton, {}, around(knob, 90));
    // 300 degrees clockwise in 30 moves. With a quarter turn worth a third of the range, 20 is
    // reached 135 degrees past the top, at −45; the remaining 165 degrees cross the bottom and go
    // up the side where 0 sits at 225, yet the position must stay at 20.
    turn(knob, 90, -210);
    QCOMPARE(knob.position(), 20.0);
    // Checks each consecutive pair, so even one backward jump toward the low end during the
    // overshoot fails.
    for (qsizetype i = 1; i < seen.size(); ++i)
        QVERIFY2(seen[i] >= seen[i - 1], "the pointer jumped back over the dead zone");

    // Turning back picks the knob up again well before a full turn has been unwound.
    turn(knob, -210, -120);
    // A range rather than an exact value leaves the pickup point free: below 20 shows the reverse
    // turn moved the knob, above 15 that it did not jump far.
    QVERIFY(knob.position() < 20.0);
    QVERIFY(knob.position() > 15.0);
    QTest::mouseRelease(&knob, Qt::LeftButton, {}, around(knob, -120));
    // The whole press, overshoot, return and release still counts as one finished change.
    QCOMPARE(finished.positions.size(), 1);

    // The same at the bottom end.
    QTest::mousePress(&knob, Qt::LeftButton, {}, around(knob, 90));
    // 310 degrees counter-clockwise from the top, past 0 at 225 degrees and through the bottom
    // gap, mirroring the top-end case.
    turn(knob, 90, 400);
    QCOMPARE(knob.position(), 0.0);
    QTest::mouseRelease(&knob, Qt::LeftButton, {}, around(knob, 400));
    // The second drag adds exactly one more entry to the same log.
    QCOMPARE(finished.positions.size(), 2);
}

void TestPanelWidgets::knobClickWithoutMovementRaisesNothing()
{
    Knob knob;
    knob.resize(200, 200);
    // No maximum is set here, so the knob's own default range applies; 3 only needs to lie inside
    // it.
    knob.setPosition(3);
    QSignalSpy changed(&knob, &Knob::positionChanged);
    QSignalSpy finished(&knob, &Knob::positionChangeFinished);

    // Clicking anywhere on the dial must not make the setpoint jump there.
    QTest::mouseClick(&knob, Qt::LeftButton, {}, around(knob, -30));
    // A press, a move to the very same point and a release: a move with no change of angle must
    // not count as a drag either.
    QTest::mousePress(&knob, Qt::LeftButton, {}, around(knob, 150));
    QTest::mouseMove(&knob, around(knob, 150));
    QTest::mouseRelease(&knob, Qt::LeftButton, {}, around(knob, 150));
    QCOMPARE(knob.position(), 3.0);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(finished.count(), 0);
}

void TestPanelWidgets::knobCodeChangesRaiseNoFinished()
{
    Knob knob;
    knob.setMaximum(20);
    QSignalSpy changed(&knob, &Knob::positionChanged);
    QSignalSpy finished(&knob, &Knob::positionChangeFinished);

    // Setting the position from code emits positionChanged when the value moves, but this test
    // expects positionChangeFinished to stay silent throughout.
    knob.setPosition(15);
    QCOMPARE(changed.count(), 1);
    knob.setPosition(25);
    QCOMPARE(knob.position(), 20.0);
    knob.setPosition(-1);
    QCOMPARE(knob.position(), 0.0);
    // NaN must leave a real number; here it ends on 0, which is also the position it already held.
    knob.setPosition(std::numeric_limits<double>::quiet_NaN());
    QCOMPARE(knob.position(), 0.0);
    // 15, then 20 from the clamped 25, then 0 from the clamped −1 make three changes; NaN landing
    // on the 0 already held adds none.
    QCOMPARE(changed.count(), 3);

    // A smaller model maximum pulls the knob down silently.
    knob.setPosition(15);
    changed.clear();
    knob.setMaximum(10);
    QCOMPARE(knob.maximum(), 10.0);
    QCOMPARE(knob.position(), 10.0);
    // Raising the maximum again does not bring back 15: the clamp changed the stored position
    // itself.
    knob.setMaximum(30);
    QCOMPARE(knob.position(), 10.0);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(finished.count(), 0);

    // A negative maximum is stored as 0, leaving an empty range whose only position is 0.
    knob.setMaximum(-5);
    QCOMPARE(knob.maximum(), 0.0);
    QCOMPARE(knob.position(), 0.0);
}

void TestPanelWidgets::knobPaintsAtAnySizeAndRange_data()
{
    QTest::addColumn<int>("side");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("design size") << 130 << 20.0 << true;
    QTest::newRow("large, disabled") << 400 << 1.2 << false;
    // A zero maximum gives an empty range; the pointer check below is skipped for it.
    QTest::newRow("empty range") << 130 << 0.0 << true;
    // Ranges of 1e-9 and 1e15 must still paint something and still move the pointer.
    QTest::newRow("tiny range") << 200 << 1e-9 << true;
    QTest::newRow("huge range") << 200 << 1e15 << true;
    // At 12 pixels only the not-blank check runs; the pointer check needs a side of at least 40.
    QTest::newRow("too small to draw well") << 12 << 20.0 << true;
}

void TestPanelWidgets::knobPaintsAtAnySizeAndRange()
{
    QFETCH(int, side);
    QFETCH(double, maximum);
    QFETCH(bool, enabled);

    Knob knob;
    knob.resize(side, side);
    knob.setMaximum(maximum);
    knob.setPosition(maximum / 2);
    knob.setUnit(QStringLiteral("V"));
    knob.setEnabled(enabled);
    // grab renders the widget into a pixmap without it being shown.
    const QImage image = knob.grab().toImage();
    // Something is drawn, not just the background...
    QSet<QRgb> colours;
    // The scan stops as soon as two distinct colours are found, which is enough to show more than
    // a plain fill was drawn.
    for (int y = 0; y < image.height() && colours.size() < 2; ++y)
        for (int x = 0; x < image.width() && colours.size() < 2; ++x)
            colours.insert(image.pixel(x, y));
    QVERIFY(colours.size() > 1);
    // ...and the pointer follows the position, wherever there is room to show it.
    if (maximum > 0 && side >= 40) {
        // Moving from the middle of the range to 0 must change the image, so a pointer that
        // ignores the position fails.
        knob.setPosition(0);
        QVERIFY(knob.grab().toImage() != image);
    }
}

void TestPanelWidgets::knobTickLabelsAtRoundSteps_data()
{
    QTest::addColumn<int>("side");
    QTest::addColumn<double>("maximum");

    QTest::newRow("32 V model") << 130 << 32.0;
    QTest::newRow("20 V design") << 130 << 20.0;
    QTest::newRow("60 V model, large") << 400 << 60.0;
    QTest::newRow("1.2 A") << 130 << 1.2;
    QTest::newRow("5.2 A") << 130 << 5.2;
    QTest::newRow("odd 37.3 V") << 260 << 37.3;
}

// The labels read as a ruler: 0 and then equal round steps (1, 2, 2.5 or 5 times a power of
// ten), never past the maximum, and never an odd end value such as 0, 10, 20, 32.
void TestPanelWidgets::knobTickLabelsAtRoundSteps()
{
    QFETCH(int, side);
    QFETCH(double, maximum);
    Knob knob;
    knob.setTickLabelDecimals(1);
    knob.resize(side, side);
    knob.setMaximum(maximum);
    // tickLabelValues gives the label values as numbers, so the test checks the scale itself
    // rather than the drawn text.
    const QList<double> labels = knob.tickLabelValues();
    QVERIFY2(labels.size() >= 3, qPrintable(QString::number(labels.size())));
    QCOMPARE(labels.first(), 0.0);
    const double step = labels.at(1) - labels.at(0);
    // The mantissa is the step divided by its power of ten: a step of 0.25 gives log10 ≈ −0.602,
    // floor −1, and 0.25 / 0.1 = 2.5. The 1e-9 keeps a log10 that falls just short of a whole
    // number from flooring to the decade below.
    const double mantissa = step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    // Rounding the mantissa to one decimal absorbs floating error in the label difference before
    // it is checked against the allowed set.
    QVERIFY2(QList<double>({1, 2, 2.5, 5}).contains(std::round(mantissa * 10) / 10), qPrintable(QString::number(step)));
    for (qsizetype i = 1; i < labels.size(); ++i)
        QVERIFY2(qAbs(labels.at(i) - labels.at(i - 1) - step) < 1e-9, qPrintable(QString::number(labels.at(i))));
    QVERIFY(labels.last() <= maximum + 1e-9);
    // And the scale reaches close to the end: no gap of a whole step left unlabelled.
    QVERIFY(maximum - labels.last() < step);
}

// ---- Toggle switch ----

void TestPanelWidgets::toggleChanged_data()
{
    QTest::addColumn<bool>("initial");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<int>("emitted");

    QTest::newRow("click turns on") << false << true << "click" << true << 1;
    QTest::newRow("click turns off") << true << true << "click" << false << 1;
    QTest::newRow("space turns on") << false << true << "space" << true << 1;
    QTest::newRow("code turns on") << false << true << "on" << true << 1;
    QTest::newRow("code turns off") << true << true << "off" << false << 1;
    // Setting the state the switch already has emits nothing.
    QTest::newRow("code, same state") << true << true << "on" << true << 0;
    // Code may set the state even while the switch is disabled, and changed is still emitted.
    QTest::newRow("code while disabled") << false << false << "on" << true << 1;
    // While disabled, a click or Space is ignored: no state change and no signal.
    QTest::newRow("click while disabled") << false << false << "click" << false << 0;
    QTest::newRow("space while disabled") << true << false << "space" << true << 0;
}

void TestPanelWidgets::toggleChanged()
{
    QFETCH(bool, initial);
    QFETCH(bool, enabled);
    QFETCH(QString, action);
    QFETCH(bool, expected);
    QFETCH(int, emitted);

    ToggleSwitch toggle;
    // A real size gives mouseClick, which aims at the widget's centre, something to hit.
    toggle.resize(40, 60);
    // The initial state is set before the spy exists, so it is never counted.
    toggle.setActive(initial);
    toggle.setEnabled(enabled);
    QSignalSpy changed(&toggle, &ToggleSwitch::changed);

    if (action == QLatin1String("click"))
        QTest::mouseClick(&toggle, Qt::LeftButton);
    else if (action == QLatin1String("space"))
        QTest::keyClick(&toggle, Qt::Key_Space);
    else
        toggle.setActive(action == QLatin1String("on"));

    QCOMPARE(toggle.isActive(), expected);
    QCOMPARE(changed.count(), emitted);
    // The signal carries the new state as its first argument.
    if (emitted)
        QCOMPARE(changed.first().first().toBool(), expected);
}

// ---- Seven-segment readout ----

void TestPanelWidgets::readoutKeepsExactValue_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");

    QTest::newRow("four decimals") << 12.5 << 4 << "12.5000";
    QTest::newRow("rounded text") << 12.345678 << 4 << "12.3457";
    QTest::newRow("five decimals") << 0.123456 << 5 << "0.12346";
    QTest::newRow("negative") << -1.5 << 4 << "-1.5000";
    // −0.00001 rounds to zero at four decimals, and the text must not keep the minus sign.
    QTest::newRow("no minus on a zero") << -0.00001 << 4 << "0.0000";
    // Seven digits fill a seven-digit readout; the decimal point does not take a digit cell.
    QTest::newRow("just fits") << 999.9999 << 4 << "999.9999";
    // 1234.5678 needs eight digits, one more than the seven set below.
    QTest::newRow("too wide") << 1234.5678 << 4 << "OL";
    // 999.99996 rounds to 1000.0000 at four decimals, eight digits, so the width is judged after
    // rounding.
    QTest::newRow("rounds up past the width") << 999.99996 << 4 << "OL";
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 4 << "OL";
}

void TestPanelWidgets::readoutKeepsExactValue()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, text);

    SevenSegmentReadout readout;
    readout.setDigitCount(7);
    readout.setDecimals(decimals);
    // overflow is QLCDNumber's own signal; the readout must raise it exactly when it shows OL.
    QSignalSpy overflow(&readout, &QLCDNumber::overflow);
    readout.setValue(value);

    QCOMPARE(readout.displayText(), text);
    QCOMPARE(readout.isOverflowing(), text == QLatin1String("OL"));
    QCOMPARE(overflow.isEmpty(), !readout.isOverflowing());
    // NaN never compares equal to itself, so it is checked with isnan instead.
    if (std::isnan(value))
        QVERIFY(std::isnan(readout.value()));
    else
        QVERIFY(readout.value() == value); // bit for bit, not the rounded text
}

void TestPanelWidgets::readoutRedrawsForNewWidth()
{
    SevenSegmentReadout readout;
    readout.setDigitCount(7);
    readout.setDecimals(4);
    readout.setValue(1234.5678);
    QCOMPARE(readout.displayText(), QStringLiteral("OL"));
    // Widening to eight digits re-renders the stored value, which now fits, without another
    // setValue.
    readout.setDigitCount(8);
    QCOMPARE(readout.displayText(), QStringLiteral("1234.5678"));
    // Fewer decimals re-round the same stored 1234.5678 to 1234.57.
    readout.setDecimals(2);
    QCOMPARE(readout.displayText(), QStringLiteral("1234.57"));
}

// ---- LED ----

void TestPanelWidgets::ledStates()
{
    Led led;
    led.resize(22, 12);
    QVERIFY(!led.isActive());
    const QImage dark = led.grab().toImage();
    // toggle switches the lamp on from its default off state, and the image must change.
    led.toggle();
    QVERIFY(led.isActive());
    QVERIFY(led.grab().toImage() != dark);
    // setActive(true) on a lamp that is already on keeps it on.
    led.setActive(true);
    QVERIFY(led.isActive());
    led.toggle();
    QVERIFY(!led.isActive());
    // Off again, the image must match the first grab pixel for pixel, so the off look does not
    // depend on what came before.
    QCOMPARE(led.grab().toImage(), dark);
}

// What a widget showed when it was last painted, and how often it was painted.
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget* widget, std::function<QString()> state)
        : m_state(std::move(state))
    {
        widget->installEventFilter(this);
    }
    // Returns false so the widget still paints; the filter only counts Paint events and samples
    // the state at each, giving what that paint showed.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            painted = m_state();
        }
        return false;
    }
    // Public so a test can reset it to 0 once the paints from showing the window are over.
    int paints = 0;
    QString painted;

private:
    // Called at paint time rather than at construction, so painted reflects the state when the
    // widget was drawn.
    std::function<QString()> m_state;
};

void TestPanelWidgets::repaintOncePerFrame_data()
{
    QTest::addColumn<bool>("lamp");
    QTest::newRow("readout") << false;
    QTest::newRow("lamp") << true;
}

// A reading every pass of the event loop (a reply each few milliseconds) repaints a shown
// readout or lamp once a frame, not once per reading, and the last one is always painted.
void TestPanelWidgets::repaintOncePerFrame()
{
    QFETCH(bool, lamp);
    QWidget window;
    auto* readout = new SevenSegmentReadout(&window);
    readout->setDigitCount(8);
    readout->setDecimals(3);
    auto* led = new Led(&window);
    led->move(0, 60);
    window.resize(200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QWidget* watched = lamp ? static_cast<QWidget*>(led) : readout;
    // Calls the QLCDNumber base version of value(), not the readout's own, so painted records the
    // number held by the base display.
    PaintWatch watch(watched, [&] { return lamp ? QString::number(led->isActive()) : QString::number(readout->QLCDNumber::value()); });
    // Waiting four frame intervals lets the paints from showing the window finish before counting
    // starts.
    QTest::qWait(4 * FrameUpdate::IntervalMs);
    watch.paints = 0;

    const int readings = 21; // odd: the lamp ends in the other state
    QString last;
    for (int k = 1; k <= readings; ++k) {
        if (lamp)
            led->toggle();
        else
            readout->setValue(k + 0.125);
        // last holds what the final paint must show: the reading as QString::number prints it, or
        // the lamp state as 0 or 1.
        last = lamp ? QString::number(led->isActive()) : QString::number(k + 0.125);
        // One processEvents per reading mimics a reply arriving on each pass of the loop; paints
        // that are due can happen inside these calls.
        QCoreApplication::processEvents();
    }
    if (!lamp)
        QCOMPARE(readout->displayText(), QStringLiteral("21.125")); // the text is current at once
    // Waits up to 5 s for a paint showing the final reading, so the last change is never left
    // unpainted.
    QTRY_COMPARE_WITH_TIMEOUT(watch.painted, last, 5000);
    // 21 / 2 is 10 in integer division, so at most 9 paints are allowed for 21 readings.
    QVERIFY2(watch.paints < readings / 2, qPrintable(QStringLiteral("%1 repaints for %2 readings").arg(watch.paints).arg(readings)));
}

// A traffic lamp flips twice an exchange: flipped back before its frame is painted, the
// screen already shows it and nothing is painted; one flip more is painted.
void TestPanelWidgets::lampFlippedBackIsNotRepainted()
{
    QWidget window;
    auto* led = new Led(&window);
    window.resize(100, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PaintWatch watch(led, [&] { return QString::number(led->isActive()); });
    QTest::qWait(4 * FrameUpdate::IntervalMs);
    watch.paints = 0;

    led->toggle();
    led->toggle();
    QTest::qWait(4 * FrameUpdate::IntervalMs);
    // Two flips bring the lamp back to the state on screen, so no paint is expected within four
    // intervals.
    QCOMPARE(watch.paints, 0);

    led->toggle();
    led->toggle();
    led->toggle();
    QTRY_COMPARE_WITH_TIMEOUT(watch.painted, QStringLiteral("1"), 5000);
    // Three flips from off leave it on, "1", and exactly one paint shows that final state rather
    // than one per flip.
    QCOMPARE(watch.paints, 1);
}

// A change long after the last paint is painted in the pass that made it, before the loop
// sleeps, with no timer; one within the interval is not painted before it is due.
void TestPanelWidgets::pacerPaintsInTheChangesPass()
{
    int paints = 0;
    QEventLoop loop;
    // A 10 s interval rules out any timed paint before the 5 s guard, so a paint before the guard
    // proves it came in the change's own pass.
    PaintPacer pacer(10000, [&] {
        ++paints;
        loop.quit();
    });
    QElapsedTimer clock;
    clock.start();
    // The zero-delay shot defers changed() until loop.exec() is running, so the quit in the paint
    // callback has a loop to end.
    QTimer::singleShot(0, &pacer, [&] { pacer.changed(); });
    // Guard: ends the loop after 5 s if no paint comes.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    QCOMPARE(paints, 1);
    QVERIFY2(clock.elapsed() < 5000, "painted only by the deadline");

    // A second change right after the first paint falls within the 10 s interval, so it stays
    // pending through a 300 ms run of the loop.
    pacer.changed();
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
    QCOMPARE(paints, 1);
    QVERIFY(pacer.pending());
    // flush paints a pending change at once, whatever the interval, and clears the pending state.
    pacer.flush();
    QCOMPARE(paints, 2);
    QVERIFY(!pacer.pending());
}

// Changes every few milliseconds are painted at most once an interval, never two paints
// closer than that; a change that is not due is painted by its deadline even when no other
// change follows it.
void TestPanelWidgets::pacerKeepsItsRateAndDeadline()
{
    constexpr int interval = 40;
    QList<qint64> paintedAt;
    QElapsedTimer clock;
    clock.start();
    PaintPacer pacer(interval, [&] { paintedAt.append(clock.elapsed()); });
    QTimer changes;
    // A precise 3 ms timer makes changes far faster than the 40 ms interval.
    changes.setTimerType(Qt::PreciseTimer);
    changes.setInterval(3);
    QObject::connect(&changes, &QTimer::timeout, &pacer, &PaintPacer::changed);
    changes.start();
    QEventLoop loop;
    QTimer::singleShot(600, &loop, &QEventLoop::quit);
    loop.exec();
    changes.stop();
    const qint64 elapsed = clock.elapsed();
    QVERIFY(!paintedAt.isEmpty());
    // In about 600 ms at 40 ms per paint, at most 15 + 1 = 16 paints: elapsed / interval, plus one
    // for a paint right at the start.
    QVERIFY2(paintedAt.size() <= elapsed / interval + 1,
             qPrintable(QStringLiteral("%1 paints in %2 ms").arg(paintedAt.size()).arg(elapsed)));
    for (qsizetype i = 1; i < paintedAt.size(); ++i)
        QVERIFY2(paintedAt[i] - paintedAt[i - 1] >= interval - 1,
                 qPrintable(QStringLiteral("paints %1 ms apart").arg(paintedAt[i] - paintedAt[i - 1])));

    pacer.changed();
    // flush paints now, so the next change falls inside the interval measured from this paint.
    pacer.flush();
    const qsizetype before = paintedAt.size();
    const qint64 changedAt = clock.elapsed();
    pacer.changed(); // not due: nothing but the deadline wakes the loop for it
    QTimer guard; // wakes the loop late, should the deadline never come
    guard.start(3000);
    // WaitForMoreEvents blocks until an event arrives, so only the pacer's deadline or the 3 s
    // guard can end each wait; the 6 s bound ends the loop if neither paints.
    while (paintedAt.size() == before && clock.elapsed() < changedAt + 6000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCOMPARE(paintedAt.size(), before + 1);
    QVERIFY2(paintedAt.last() - paintedAt[before - 1] >= interval - 1, "painted before it was due");
    // Under 2.5 s, well before the 3 s guard fires, shows the deadline itself woke the loop.
    QVERIFY2(paintedAt.last() - changedAt < 2500, "painted only when something else woke the loop");
}

// ---- Numeric entry box ----

void TestPanelWidgets::numericCommit_data()
{
    QTest::addColumn<double>("maximum"); // negative: no limits
    QTest::addColumn<double>("start");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("expected");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("changes");
    QTest::addColumn<bool>("invalid");

    QTest::newRow("plain") << -1.0 << 0.0 << "12.5" << 12.5 << "12.500" << 1 << false;
    // With the US English default locale a comma is still read as the decimal separator.
    QTest::newRow("comma") << 20.0 << 0.0 << "12,5" << 12.5 << "12.500" << 1 << false;
    QTest::newRow("above maximum") << 20.0 << 0.0 << "30" << 20.0 << "20.000" << 1 << false;
    QTest::newRow("no limits, no clamp") << -1.0 << 0.0 << "30" << 30.0 << "30.000" << 1 << false;
    // The value keeps only the first six decimals, 1.234567 rather than the rounded 1.234568,
    // while the text rounds to three decimals.
    QTest::newRow("more than six decimals") << -1.0 << 0.0 << "1.23456789" << 1.234567 << "1.235" << 1 << false;
    // Text with no digits is read as 0 and committed as a change, unlike the unreadable numbers
    // below.
    QTest::newRow("no digits") << 20.0 << 3.0 << "abc" << 0.0 << "0.000" << 1 << false;
    // Entering the current value again emits no valueChanged.
    QTest::newRow("same value") << 20.0 << 12.5 << "12.5" << 12.5 << "12.500" << 0 << false;
    // Unreadable text stays in the box for the user to correct; the value stays.
    QTest::newRow("whole part too long") << 20.0 << 3.0 << "99999999999" << 3.0 << "99999999999" << 0 << true;
    // 2147483648 is one more than the largest 32-bit int, and the text is rejected even with no
    // limits set.
    QTest::newRow("too long without limits") << -1.0 << 3.0 << "2147483648.5" << 3.0 << "2147483648.5" << 0 << true;
}

void TestPanelWidgets::numericCommit()
{
    QFETCH(double, maximum);
    QFETCH(double, start);
    QFETCH(QString, typed);
    QFETCH(double, expected);
    QFETCH(QString, shown);
    QFETCH(int, changes);
    QFETCH(bool, invalid);

    NumericEdit edit;
    edit.setObjectName(QStringLiteral("iAnalogOutput_Ch1FastKeyV"));
    edit.setDecimals(3);
    edit.setUnitText(QStringLiteral("V"));
    // A negative maximum in the row means setMaximum is never called, leaving the box without
    // limits.
    if (maximum >= 0)
        edit.setMaximum(maximum);
    edit.setValue(start);
    QSignalSpy changed(&edit, &NumericEdit::valueChanged);
    QSignalSpy rejected(&edit, &NumericEdit::invalidEntry);

    // The inner line edit is found by the box's object name with "_edit" appended.
    auto* box = edit.findChild<QLineEdit*>(QStringLiteral("iAnalogOutput_Ch1FastKeyV_edit"));
    QVERIFY(box);
    // Selecting all makes the typed text replace the start value instead of adding to it.
    box->selectAll();
    QTest::keyClicks(box, typed);
    QTest::keyClick(box, Qt::Key_Return);

    QCOMPARE(edit.value(), expected);
    QCOMPARE(edit.text(), shown);
    QCOMPARE(changed.count(), changes);
    QCOMPARE(rejected.count(), invalid ? 1 : 0);
    // commit() on the text left in the box returns false exactly for the rows whose text was
    // rejected.
    QCOMPARE(edit.commit(), !invalid);
    if (invalid) {
        // invalidEntry carries the rejected text as its argument.
        QCOMPARE(rejected.first().first().toString(), typed);
        // Said once: Return again, or the focus passing, adds nothing.
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(rejected.count(), 1);
    }
}

void TestPanelWidgets::numericLimits()
{
    NumericEdit edit;
    edit.setDecimals(3);
    // A fresh box has no limits, so −3 is kept as it is.
    QVERIFY(!edit.hasLimits());
    edit.setValue(-3);
    QCOMPARE(edit.value(), -3.0);
    edit.setValue(15);

    QSignalSpy changed(&edit, &NumericEdit::valueChanged);
    // Setting a maximum clamps the current 15 to 10 and emits one valueChanged, unlike the knob,
    // whose maximum change is silent.
    edit.setMaximum(10);
    QVERIFY(edit.hasLimits());
    QCOMPARE(edit.maximum(), 10.0);
    QCOMPARE(edit.value(), 10.0);
    QCOMPARE(edit.text(), QStringLiteral("10.000"));
    QCOMPARE(changed.count(), 1);

    edit.setValue(-3);
    // Once limits exist the lower bound is 0, so −3 becomes 0.
    QCOMPARE(edit.value(), 0.0);
    edit.setValue(25);
    QCOMPARE(edit.value(), 10.0);
    edit.setValue(std::numeric_limits<double>::infinity());
    // Infinity is clamped to the maximum like any other large value.
    QCOMPARE(edit.value(), 10.0);

    edit.clearLimits();
    QVERIFY(!edit.hasLimits());
    // Without limits, maximum() reports infinity.
    QVERIFY(std::isinf(edit.maximum()));
    edit.setValue(25);
    QCOMPARE(edit.value(), 25.0);
}

void TestPanelWidgets::numericDisplayInLocale_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("read");

    // Thousands are shown without separators, so the shown text reads back as the same number.
    QTest::newRow("en_US thousands") << QLocale(QLocale::English, QLocale::UnitedStates) << 1234.5 << "1234.500"
                                     << "1234.6" << 1234.6;
    QTest::newRow("de_DE comma") << QLocale(QLocale::German, QLocale::Germany) << 12.5 << "12,500" << "12,75" << 12.75;
    QTest::newRow("de_DE thousands") << QLocale(QLocale::German, QLocale::Germany) << 1234.5 << "1234,500"
                                     << "1234,600" << 1234.6;
    // The locale's own digits and separator read back as shown and as typed.
    QTest::newRow("ar_EG") << QLocale(QStringLiteral("ar_EG")) << 12.5 << QString::fromUtf8("١٢٫٥٠٠")
                           << QString::fromUtf8("١٢٫٧٥") << 12.75;
    QTest::newRow("fa_IR") << QLocale(QStringLiteral("fa_IR")) << 12.5 << QString::fromUtf8("۱۲٫۵۰۰")
                           << QString::fromUtf8("۱۲٫۷۵") << 12.75;
}

void TestPanelWidgets::numericDisplayInLocale()
{
    QFETCH(QLocale, locale);
    QFETCH(double, value);
    QFETCH(QString, shown);
    QFETCH(QString, typed);
    QFETCH(double, read);

    // Set before the box is built, so it formats with this row's locale; cleanup restores US
    // English afterwards.
    QLocale::setDefault(locale);
    NumericEdit edit;
    edit.setDecimals(3);
    edit.setValue(value);
    QCOMPARE(edit.text(), shown);
    // Typed as a keyboard of the locale types it (not only ASCII keys).
    const auto type = [&](const QString& text) {
        edit.lineEdit()->selectAll();
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::Click, edit.lineEdit(), Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::keyClick(edit.lineEdit(), Qt::Key_Return);
    };
    // Its own text, typed back, is the same number.
    edit.setValue(0);
    // Resetting to 0 first makes sure the value read back really comes from the typed text.
    type(shown);
    QCOMPARE(edit.value(), value);
    type(typed);
    QCOMPARE(edit.value(), read);
}

void TestPanelWidgets::numericPassingFocusKeepsExactValue()
{
    NumericEdit edit;
    edit.setDecimals(3);
    edit.setValue(12.34567);
    QSignalSpy changed(&edit, &NumericEdit::valueChanged);

    // Leaving the box without typing must not round the value to the shown decimals.
    emit edit.lineEdit()->editingFinished();
    // Return on the unedited text must not commit the rounded 12.346 either.
    QTest::keyClick(edit.lineEdit(), Qt::Key_Return);
    QCOMPARE(edit.value(), 12.34567);
    QCOMPARE(changed.count(), 0);
}

void TestPanelWidgets::numericCommitsOnFocusOut()
{
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* edit = new NumericEdit;
    auto* other = new QLineEdit;
    layout->addWidget(edit);
    layout->addWidget(other);
    edit->setDecimals(3);
    edit->setMaximum(20);
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window))
        QSKIP("the platform does not activate windows, so focus cannot move");

    edit->setFocus();
    QTRY_VERIFY(edit->lineEdit()->hasFocus());
    edit->lineEdit()->selectAll();
    // Typed but not confirmed with Return.
    QTest::keyClicks(edit->lineEdit(), QStringLiteral("25"));
    // Moving focus to the other field commits the text, and 25 is clamped to the maximum of 20.
    other->setFocus();
    // QTRY waits because the focus change reaches the box through the event loop.
    QTRY_COMPARE(edit->value(), 20.0);
    QCOMPARE(edit->text(), QStringLiteral("20.000"));
}

// Creates the QApplication the widget tests need and runs every private slot of the test class.
QTEST_MAIN(TestPanelWidgets)
#include "tst_panel_widgets.moc"
