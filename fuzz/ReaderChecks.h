#pragma once
// What every reader of outside bytes must do with any input, shared by the fuzz targets
// (which stop at the first broken promise) and the test that replays their findings.
// Each check returns an empty string, or what went wrong.
#include "core/CommandText.h"
#include "core/TMainState.h"
#include "link/LinkView.h"
#include "link/ModelTable.h"
#include "link/PowerLink.h"
#include "settings/SettingsFile.h"
#include "settings/TLoadSource.h"

#include <QDir>
#include <QFile>

#include <cmath>
#include <iterator>
#include <memory>

namespace readerchecks {

// Settings and parameter files: any bytes read as either kind leave both step tables
// filled, and what the program writes from the result it reads back unchanged (checked
// for one kind per input, picked by the input's length, to keep the fuzzer fast).
inline QString settingsFile(const QByteArray& bytes)
{
    for (const bool parameterKind : {false, true}) {
        SettingsImage image;
        readSettings(bytes, parameterKind, image);
        if (image.ProgramSteps.empty() || image.GoNgSteps.empty())
            return QStringLiteral("a step table was left empty");
        if (parameterKind != bool(bytes.size() & 1))
            continue;
        const QByteArray written = writeSettings(image, parameterKind);
        SettingsImage again;
        const SettingsReadResult reread = readSettings(written, parameterKind, again);
        if (!reread.problem.isEmpty())
            return QStringLiteral("the program's own file reads back with a problem: ") + reread.problem;
        if (writeSettings(again, parameterKind) != written)
            return QStringLiteral("the program's own file reads back different");
    }
    return {};
}

// The model table: only usable maxima come out, under any name looked up.
inline QString modelTable(const QByteArray& bytes)
{
    for (const char* name : {"r525", "L3250-SIM"}) {
        const ModelTableResult result = findModelLimits(bytes, QString::fromLatin1(name));
        if (result.limits
            && !(result.limits->maxVoltage > 0 && result.limits->maxCurrent > 0
                && std::isfinite(result.limits->maxVoltage) && std::isfinite(result.limits->maxCurrent)))
            return QStringLiteral("unusable maxima for %1").arg(QLatin1String(name));
    }
    return {};
}

// The language index and a language file in a program folder. Input: 2 bytes little-endian
// (bit 15: code page 936 instead of 1252; the rest: the index's length), the index, then
// the language file, which is written under the fall-back name so that whichever entry is
// chosen, its texts are read.
inline QString languageFiles(const QByteArray& input, const QString& folder)
{
    if (input.size() < 2)
        return {};
    const quint16 head = quint16(quint8(input[0]) | (quint8(input[1]) << 8));
    const int codePage = (head & 0x8000) ? 936 : 1252;
    const quint16 languageId = (head & 0x8000) ? 0x0804 : 0x0409;
    const qsizetype indexSize = qMin<qsizetype>(head & 0x7fff, input.size() - 2);
    const QByteArray files[2] = {input.mid(2, indexSize), input.mid(2 + indexSize)};
    const QString names[2] = {TLoadSource::IndexFileName, TLoadSource::FallbackName};
    for (int i = 0; i < 2; ++i) {
        QFile file(QDir(folder).filePath(names[i]));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(files[i]) != files[i].size())
            return QStringLiteral("cannot write %1").arg(file.fileName());
    }

    TLoadSource source(folder, languageId, codePage);
    source.LoadTexts();
    for (int k = -1; k <= source.textCount(); ++k) {
        if (source.hasText(k) != (k >= 0 && k < source.textCount()))
            return QStringLiteral("hasText(%1) disagrees with the text count").arg(k);
        if (source.hasText(k))
            (void)source.GetText(k);
    }
    if (source.textCount() == 0 && source.problem().isEmpty())
        return QStringLiteral("no texts and no problem reported");
    return {};
}

// The instrument's end of the line, in memory: what is put in is read by the link.
class FakePort : public PowerPort {
public:
    bool open(const QString&, qint32) override { return m_open = true; }
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    qint64 write(const QByteArray& data) override { return data.size(); }
    qint64 bytesAvailable() const override { return m_in.size(); }
    QByteArray read(qint64 maxBytes) override
    {
        const QByteArray out = m_in.left(maxBytes);
        m_in.remove(0, out.size());
        return out;
    }
    int errorNumber() const override { return 0; }

    void arrive(const QByteArray& bytes)
    {
        m_in += bytes;
        emit readyRead();
    }
    void clearInput() { m_in.clear(); }

private:
    bool m_open = false;
    QByteArray m_in;
};

// Remembers the first impossible number the link shows.
class CheckingView : public LinkView {
public:
    QString fault;

    void SetControlGroupsEnabled(bool enabled) override { m_enabled = enabled; }
    bool voltageKnobEnabled() const override { return m_enabled; }
    void flipTxLed() override {}
    void flipRxLed() override {}
    void showPresentVoltage(double value) override { check(value); }
    void showPresentCurrent(double value) override { check(value); }
    void showDvm(double value) override { check(value); }
    void PlotReadings() override {}
    void readBackVoltage(double value) override { check(value); }
    void readBackCurrent(double value) override { check(value); }
    void showSetupVoltage(double) override {}
    void showSetupCurrent(double) override {}
    void setOutputToggle(bool) override {}
    void gradeCurrent(double value) override { check(value); }
    void showModel(const QString&) override {}
    void applyModelLimits(const ModelLimits&) override {}
    void reportProblem(const QString&) override {}

private:
    void check(double value)
    {
        // The reply reader only ever yields finite numbers (a sign is kept: "-0.05").
        if (fault.isEmpty() && !std::isfinite(value))
            fault = QStringLiteral("a reading of %1 was shown").arg(value);
    }
    bool m_enabled = true;
};

// A link on an in-memory port, fed byte streams. Input, read as events: the first byte
// picks the GO/NG grading (bit 0) and the queue (bit 1: the start-up queries); then a
// byte n of 1..0xfb is followed by n bytes that arrive in one read; 0 lets the response
// time-out pass; 0xfc queues a setting line chosen by the next byte; 0xfd, 0xfe and 0xff
// repeat the next byte 1000, 5000 or 70000 times in one read (lines without end).
class ReplyRig {
public:
    ReplyRig()
        : m_link(m_state, m_view, [this](const QString&) -> std::unique_ptr<PowerPort> {
            auto made = std::make_unique<FakePort>();
            m_port = made.get();
            return made;
        })
    {
        m_link.setProgramDir(QStringLiteral("/nonexistent-kelvane-folder"));
        m_state.setPortName(QStringLiteral("MEMORY"));
        m_link.OpenLink();
    }

    bool isReady() const { return m_port && m_port->isOpen(); }

    QString feed(const QByteArray& input)
    {
        if (input.isEmpty() || !isReady())
            return {};
        const auto byte = [&input](qsizetype i) { return quint8(input[i]); };
        m_view.fault.clear();
        m_port->clearInput();
        m_state.RxBuffer.clear();
        m_state.LinkSuspended = false;
        m_state.Closing = false;
        m_state.SequenceActive = false;
        m_state.GoNgActive = byte(0) & 1;
        m_state.CommandQueue.clear();
        if (byte(0) & 2)
            m_state.CommandQueue << Query::Identify << Query::Output << Query::Voltage << Query::Current << Query::MeasDvm;
        else
            m_state.CommandQueue << Query::MeasVolt << Query::MeasCurr << Query::MeasDvm;

        static const QByteArray settingLines[] = {
            VoltCommand(1.5), CurrCommand(0.25), VoltCommand(1e-5), CurrCommand(32), OutputCommand(true),
            OutputCommand(false), SenseCommand(true), QByteArrayLiteral("VOLT ;:SYST:ERR?\n"),
            QByteArrayLiteral(";:SYST:ERR?"),
        };
        qsizetype at = 1;
        while (at < input.size()) {
            const quint8 event = byte(at++);
            if (event == 0) {
                m_link.Timer_OverTimeTimer();
            } else if (event == 0xfc) {
                if (at < input.size())
                    m_link.append(settingLines[byte(at++) % std::size(settingLines)]);
            } else if (event >= 0xfd) {
                if (at < input.size())
                    m_port->arrive(QByteArray(event == 0xfd ? 1000 : event == 0xfe ? 5000 : 70000, input[at++]));
            } else {
                const qsizetype n = qMin<qsizetype>(event, input.size() - at);
                m_port->arrive(input.mid(at, n));
                at += n;
            }
            if (!m_view.fault.isEmpty())
                return m_view.fault;
            // Whatever arrives, what waits for its line feed stays bounded.
            if (m_state.RxBuffer.size() > PowerLink::MaxPendingBytes + 70000)
                return QStringLiteral("%1 bytes wait in the receive buffer").arg(m_state.RxBuffer.size());
            if (m_state.CommandQueue.isEmpty())
                return QStringLiteral("the queue ran dry: polling stopped");
            // While the link runs, a reply or the time-out always comes: without the
            // time-out a reply cut short would stop the link for good.
            if (!m_link.Timer_OverTime().isActive())
                return QStringLiteral("the link waits for a reply without a time-out");
        }
        return {};
    }

private:
    TMainState m_state;
    CheckingView m_view;
    PowerLink m_link;
    FakePort* m_port = nullptr;
};

} // namespace readerchecks
