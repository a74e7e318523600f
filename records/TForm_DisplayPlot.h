#pragma once
#include <QDateTime>
#include <QDialog>
#include "store/PlotFile.h"

#include <functional>
#include <vector>

class ChannelPlot;
class PlotPointer;
class QAction;
class QLabel;
class QPrinter;
class QPushButton;
class QToolButton;
class TimeTicker;

// The plot window: the trend shown large, with zoom, tracking, printing, pictures and
// plot files. Made once at start-up; opening it shows it modally.
class TForm_DisplayPlot : public QDialog {
    Q_OBJECT
public:
    explicit TForm_DisplayPlot(QWidget* parent = nullptr);

    static constexpr int DesignWidth = 799;
    static constexpr int DesignHeight = 508;

    // Where errors are shown (the program's error display); a message box otherwise.
    void setErrorDisplay(std::function<void(const QString&)> display) { m_errorDisplay = std::move(display); }
    // The folder the file dialogs start in (kept for callers; the dialogs remember their own).
    void setProgramDir(const QString& dir) { m_programDir = dir; }
    // The local time at which zero seconds on the time axis was reached (for clock time).
    void setClockOrigin(const QDateTime& origin);
    // The window's words: text(index, built-in English) gives the localised text.
    void applyTexts(const std::function<QString(int index, const QString& builtIn)>& text);

    // The tools, as their buttons run them.
    void sbZoomOutClick();
    void sbZoomInClick();
    void sbZoomRectangeClick();
    void sbResumeClick();
    void sbTrackClick();
    void sbPrintClick();
    void sbSaveClick();
    void TeThemeSpeedButton2Click();
    void TeThemeSpeedButton1Click();

    // The work behind the dialogs; each reports its own errors and says whether it worked.
    bool loadPlotFile(const QString& path);
    bool savePlotFile(const QString& path);
    bool savePicture(const QString& path);
    bool printPlot(QPrinter* printer);
    bool exportCsv(const QString& path);

    // The tools beyond the nine buttons, in the plot's context menu and behind sbTools.
    void actionExportCsvTriggered();
    void actionClockTimeToggled(bool on);
    void showChannel(int channel, bool shown);

    ChannelPlot* iPlotScanVoltage = nullptr;
    QToolButton* sbZoomOut = nullptr;
    QToolButton* sbZoomIn = nullptr;
    QToolButton* sbZoomRectange = nullptr;
    QToolButton* sbResume = nullptr;
    QToolButton* sbTrack = nullptr;
    QToolButton* sbPrint = nullptr;
    QToolButton* sbSave = nullptr;
    QToolButton* TeThemeSpeedButton2 = nullptr;
    QToolButton* TeThemeSpeedButton1 = nullptr;
    QPushButton* tbCancel = nullptr;
    QToolButton* sbTools = nullptr;
    QLabel* cursorReadout = nullptr;
    QAction* actionExportCsv = nullptr;
    QAction* actionClockTime = nullptr;
    QAction* actionShowVoltage = nullptr;
    QAction* actionShowCurrent = nullptr;
    QAction* actionShowDvm = nullptr;
    PlotPointer* pointer() const { return m_pointer; }
    TimeTicker* timeTicker() const { return m_ticker; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The three channels as the plot and CSV writers read them.
    std::vector<PlotFile::ChannelSource> channelSources() const;
    void reportError(const QString& text);
    void buildTools();
    bool writePicture(const QString& path, const QString& type);

    std::function<void(const QString&)> m_errorDisplay;
    QString m_programDir;
    QDateTime m_clockOrigin;
    QString m_secondsLabel = QStringLiteral("Time(s)");
    QString m_clockLabel = QStringLiteral("Time of day");
    QString m_csvFilter = QStringLiteral("CSV table (*.csv)");
    TimeTicker* m_ticker = nullptr;
    PlotPointer* m_pointer = nullptr;
};
