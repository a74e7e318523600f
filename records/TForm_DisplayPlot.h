#pragma once
#include <QDialog>
#include <functional>

class ChannelPlot;
class QPrinter;
class QPushButton;
class QToolButton;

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
    // The folder the file dialogs start in.
    void setProgramDir(const QString& dir) { m_programDir = dir; }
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

protected:
    void showEvent(QShowEvent* event) override;

private:
    void reportError(const QString& text);
    QString dialogDir() const;

    std::function<void(const QString&)> m_errorDisplay;
    QString m_programDir;
};
