// The plot window's tools beyond its nine buttons: Export CSV, clock time and the choice of
// channels shown, each an action in the plot's context menu and behind the tools button.
#include "records/TForm_DisplayPlot.h"

#include "panel/ChannelPlot.h"
#include "panel/FileDialogs.h"
#include "panel/TimeTicker.h"
#include "store/PlotCsv.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QSaveFile>
#include <QToolButton>

// Makes the five tool actions and shares the same objects between the tools button's menu and the
// plot's context menu, so a checked state shows alike in both. iPlotScanVoltage must exist before
// this runs.
void TForm_DisplayPlot::buildTools()
{
    const auto make = [this](const char* name, const char* text, const char* tip, bool checkable) {
        auto* action = new QAction(QString::fromLatin1(text), this);
        action->setObjectName(QString::fromLatin1(name));
        action->setToolTip(QString::fromLatin1(tip));
        action->setCheckable(checkable);
        // Only the Show actions start checked, so every trace starts visible and clock time starts
        // off. They are checked before anything is connected, so no handler runs for the starting
        // state.
        action->setChecked(checkable && QByteArray(name).startsWith("actionShow"));
        return action;
    };
    actionExportCsv = make("actionExportCsv", "Export CSV...", "Save the points as a table for spreadsheets", false);
    actionClockTime = make("actionClockTime", "Clock time", "Label the time axis with the time of day", true);
    actionShowVoltage = make("actionShowVoltage", "Show voltage", "Show or hide the voltage trace", true);
    actionShowCurrent = make("actionShowCurrent", "Show current", "Show or hide the current trace", true);
    actionShowDvm = make("actionShowDvm", "Show DVM", "Show or hide the DVM trace", true);
    connect(actionExportCsv, &QAction::triggered, this, [this] { actionExportCsvTriggered(); });
    connect(actionClockTime, &QAction::toggled, this, [this](bool on) { actionClockTimeToggled(on); });
    QAction* shows[] = {actionShowVoltage, actionShowCurrent, actionShowDvm};
    // shows[c] is channel c's action, so ChannelPlot::Channels is expected to be at most three.
    for (int c = 0; c < ChannelPlot::Channels; ++c)
        connect(shows[c], &QAction::toggled, this, [this, c](bool on) { showChannel(c, on); });
    const QList<QAction*> all{actionExportCsv, actionClockTime, actionShowVoltage, actionShowCurrent, actionShowDvm};

    // After the nine buttons: one small button with the same actions as the context menu.
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("PopupMenuPlotTools"));
    menu->setToolTipsVisible(true);
    menu->addActions(all);
    // The separator sets the three Show toggles apart from Export CSV and Clock time.
    menu->insertSeparator(actionShowVoltage);
    sbTools = new QToolButton(this);
    sbTools->setObjectName(QStringLiteral("sbTools"));
    sbTools->setIcon(QIcon(QStringLiteral(":/icons/plot-tools.svg")));
    sbTools->setIconSize(QSize(19, 19));
    sbTools->setToolTip(QStringLiteral("More tools"));
    sbTools->setAutoRaise(true);
    sbTools->setPopupMode(QToolButton::InstantPopup);
    sbTools->setMenu(menu);
    // x = 4 + 9 × 26 = 238: the next slot after nine buttons that start at 4 and are spaced 26
    // pixels apart.
    sbTools->setGeometry(4 + 9 * 26, 4, 25, 25);
    // Right clicks show the actions added to the plot itself, which are the same objects as in the
    // tools menu.
    iPlotScanVoltage->setContextMenuPolicy(Qt::ActionsContextMenu);
    iPlotScanVoltage->addActions(all);

    cursorReadout = new QLabel(this);
    cursorReadout->setObjectName(QStringLiteral("cursorReadout"));
    cursorReadout->setToolTip(QStringLiteral("Time and values under the pointer"));
    // The tools button's right edge is 238 + 25 - 1 = 262, so the readout starts at 274 and runs
    // to 6 pixels short of DesignWidth.
    cursorReadout->setGeometry(sbTools->geometry().right() + 12, 4, DesignWidth - sbTools->geometry().right() - 18, 25);
    cursorReadout->setTextInteractionFlags(Qt::TextSelectableByMouse);
}

void TForm_DisplayPlot::setClockOrigin(const QDateTime& origin)
{
    m_clockOrigin = origin;
    // With clock time on, the ticks and labels move to the new origin at once; with it off, the
    // origin is only stored for the next toggle.
    if (m_ticker->clock())
        actionClockTimeToggled(true);
}

void TForm_DisplayPlot::actionClockTimeToggled(bool on)
{
    // setClock also moves the tick origin, so turning clock time off puts the ticks back on whole
    // seconds of the run.
    m_ticker->setClock(on, m_clockOrigin);
    iPlotScanVoltage->xAxis->setLabel(on ? m_clockLabel : m_secondsLabel);
    // The plot is redrawn at once, so the new labels show without waiting for new points.
    iPlotScanVoltage->redrawNow();
}

void TForm_DisplayPlot::showChannel(int channel, bool shown)
{
    // The points stay: hidden, they are still saved and exported.
    iPlotScanVoltage->channel(channel)->setVisible(shown);
    iPlotScanVoltage->setStatisticsLegend(true);
    iPlotScanVoltage->redrawNow();
}

void TForm_DisplayPlot::actionExportCsvTriggered()
{
    const FileDialogs::Save save = FileDialogs::getSaveFileName(this, QString(),
        {{m_csvFilter, QStringLiteral(".csv")}}, QStringLiteral("Untitled"), QStringLiteral("ExportCsvDialog"));
    // An empty path means the dialog was cancelled, and nothing is written.
    if (!save.path.isEmpty())
        exportCsv(save.path);
}

bool TForm_DisplayPlot::exportCsv(const QString& path)
{
    // The sources are gathered whatever each trace's visibility.
    const std::vector<PlotFile::ChannelSource> channels = channelSources();
    // Written beside the target, then renamed over it.
    QSaveFile file(path);
    QString error;
    // The checks stop at the first failure: a failed open skips the write, and a failed write
    // skips the commit.
    if (!file.open(QIODevice::WriteOnly) || !PlotCsv::write(file, channels, &error) || !file.commit()) {
        // PlotCsv's own message is preferred; the file's error is used only when PlotCsv gave
        // none.
        if (error.isEmpty())
            error = file.errorString();
        // cancelWriting discards the temporary file, so any existing file at path stays as it was.
        file.cancelWriting();
        reportError(QStringLiteral("Error Saving Data - %1: %2").arg(path, error));
        return false;
    }
    return true;
}
