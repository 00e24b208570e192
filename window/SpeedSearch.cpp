#include "window/SpeedSearch.h"

#include "core/text/PrintableText.h"
#include "line/LineSession.h"
#include "line/network/NetworkSource.h"
#include "line/port/SerialError.h"
#include "line/recording/RecordingPlayer.h"
#include "window/PortChoice.h"
#include "window/PortMenu.h"
#include "window/WindowTitle.h"

#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>

#include <algorithm>
#include <iterator>

SpeedSearch::SpeedSearch(LineSession& session, PortChoice* choice, QWidget* window)
    : QObject(window), session_(session), sessionLeft_(&session), choice_(choice), window_(window) {
    listen_.setSingleShot(true);
    connect(&listen_, &QTimer::timeout, this, &SpeedSearch::TryNext);
    // Another port chosen, or a recording played, ends the search where it is.
    connect(choice_, &PortChoice::Opened, this, [this] {
        if (!running_) return;
        Stop();
        emit Finished(-1);
    });
    connect(&session_, &LineSession::PlayerChanged, this, [this](RecordingPlayer* player) {
        if (!running_ || !player) return;
        Stop();
        session_.Port().SetBaud(ownBaud_);
        emit Finished(-1);
    });
    Offer = [this](int found) {
        const QString port = ShortPortName(PrintableText(path_));
        if (found == 0) {
            emit Warned(QString("No common speed brings whole pictures from %1: the bytes may "
                                "not be the camera's, or it sends at another speed. %1 stays at "
                                "%2 baud.")
                            .arg(port)
                            .arg(ownBaud_));
            return;
        }
        auto* box =
            new QMessageBox(QMessageBox::Question, "Find Speed",
                            QString("Whole pictures come from %1 at %2 baud.").arg(port).arg(found),
                            QMessageBox::NoButton, window_);
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        QPushButton* use =
            box->addButton(QString("&Use %1 baud").arg(found), QMessageBox::AcceptRole);
        box->addButton(QString("&Keep %1 baud").arg(ownBaud_), QMessageBox::RejectRole);
        box->setDefaultButton(use);
        connect(box, &QMessageBox::finished, this,
                [this, box, use, found] { Use(box->clickedButton() == use ? found : 0); });
        box->open();
    };
}

SpeedSearch::~SpeedSearch() {
    if (observer_ && sessionLeft_) session_.RemoveReadObserver(observer_);
}

void SpeedSearch::Start() {
    if (Running()) return;
    const LineSource& line = session_.Live();
    const LineSource::State state = line.SourceState();
    const bool up = state == LineSource::State::Delivering || state == LineSource::State::Paused;
    if (!up || session_.Player()) {
        emit Warned("Find Speed needs a port that is open and up: choose the camera's port "
                    "in Port first.");
        return;
    }
    if (const NetworkSource* network = session_.Network(); network && !network->SetsRemoteSpeed()) {
        emit Warned(QString("Find Speed cannot try speeds on %1: its server does not let serialcam "
                            "set the remote port's speed; serve the port as rfc2217:// or set "
                            "the speed in the server's settings.")
                        .arg(QString::fromStdString(PrintableText(line.Path()))));
        return;
    }
    running_ = true;
    path_ = line.Path();
    ownBaud_ = line.Baud();
    tried_.clear();
    // The fastest are tried first, and the slowest is popped last.
    rates_.assign(std::begin(PortMenu::CommonRates), std::end(PortMenu::CommonRates));
    std::sort(rates_.begin(), rates_.end());
    observer_ = session_.AddReadObserver([this](std::span<const std::uint8_t> bytes) {
        if (tried_.empty() || !listen_.isActive()) return;
        if (answering_) {
            // What the server sent before it took the speed came at the one before.
            const NetworkSource* network = session_.Network();
            const RemoteAnswer answer =
                network ? network->AskedSpeed().Answer : RemoteAnswer::Waiting;
            if (answer == RemoteAnswer::Waiting || answer == RemoteAnswer::NotAsked) return;
            answering_ = false;
            if (answer == RemoteAnswer::Differs) {
                // A speed the server refuses is passed over.
                tried_.pop_back();
                listen_.start(0);
                return;
            }
            listen_.start(ListenTime(tried_.back().Baud));
        }
        SpeedJudge& judge = tried_.back().Judge;
        judge.Read(bytes);
        // Not inside the read's handling: the port is opened afresh there.
        if (judge.Decided()) listen_.start(0);
    });
    progress_ = new QProgressDialog("", "Cancel", 0, static_cast<int>(rates_.size()), window_);
    progress_->setWindowTitle("Find Speed");
    progress_->setWindowModality(Qt::NonModal);
    progress_->setMinimumDuration(0);
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    progress_->setObjectName("FindSpeedProgress");
    connect(progress_, &QProgressDialog::canceled, this, &SpeedSearch::Cancel);
    TryNext();
}

void SpeedSearch::TryNext() {
    if (!running_) return;
    if ((!tried_.empty() && tried_.back().Judge.Fits()) || rates_.empty()) return Finish();
    const int rate = rates_.back();
    rates_.pop_back();
    progress_->setLabelText(QString("Listening to %1 at %2 baud...")
                                .arg(ShortPortName(PrintableText(path_)))
                                .arg(rate));
    progress_->setValue(progress_->maximum() - static_cast<int>(rates_.size()) - 1);
    if (NetworkSource* network = session_.Network()) return TryRemote(*network, rate);
    try {
        // The port's own change of speed, on the device it holds; nothing is written.
        session_.Port().Open(path_, rate);
    } catch (const SerialError& e) {
        // A rate the driver refuses is passed over (the port stays as it
        // was); anything else ends the search.
        if (e.Kind() == OpenFailureKind::SettingsRefused) {
            listen_.start(0);
            return;
        }
        Stop();
        emit Warned(QString::fromUtf8(e.what()));
        GiveBack();
        emit Finished(-1);
        return;
    }
    tried_.push_back({rate, {}});
    listen_.start(ListenTime(rate));
}

void SpeedSearch::TryRemote(NetworkSource& network, int rate) {
    if (network.Current() != NetworkSource::Stage::Up &&
        network.Current() != NetworkSource::Stage::Paused) {
        Stop();
        emit Warned(QString("Find Speed stopped: the connection to %1 was lost. Try again once "
                            "pictures or bytes come from it.")
                        .arg(ShortPortName(PrintableText(path_))));
        GiveBack();
        emit Finished(-1);
        return;
    }
    // Only the COM-PORT option's request goes to the server; nothing to the line.
    network.SetBaud(rate);
    tried_.push_back({rate, {}});
    answering_ = true;
    listen_.start(NetworkSource::AnswerTime);
}

void SpeedSearch::Finish() {
    const int found = FittingSpeed(tried_).value_or(0);
    Stop();
    emit Finished(found);
    // With none, the line goes back to its own speed before it is said.
    if (found == 0) GiveBack();
    Offer(found);
}

void SpeedSearch::Stop() {
    running_ = false;
    answering_ = false;
    listen_.stop();
    rates_.clear();
    if (observer_) session_.RemoveReadObserver(observer_);
    observer_ = 0;
    if (progress_) {
        progress_->disconnect(this);
        progress_->deleteLater();
        progress_ = nullptr;
    }
}

void SpeedSearch::Cancel() {
    if (!Running()) return;
    Stop();
    GiveBack();
    emit Finished(-1);
}

void SpeedSearch::GiveBack() {
    if (NetworkSource* network = session_.Network()) {
        // A connection lost meanwhile is made again at its own speed.
        if (network->Current() == NetworkSource::Stage::Away ||
            network->Current() == NetworkSource::Stage::Connecting) {
            network->SetBaud(ownBaud_);
            choice_->ShowInUse();
            return;
        }
        return Use(0);
    }
    SerialPort& port = session_.Port();
    // A line gone away meanwhile is waited for at its own speed.
    if (port.Waiting()) {
        port.SetBaud(ownBaud_);
        choice_->ShowInUse();
        return;
    }
    Use(0);
}

void SpeedSearch::Use(int baud) {
    // Through the choice, as the Speed menu's: the frame open on the tries
    // is cut, their figures dropped, and the line remembered at its speed.
    choice_->Choose(path_, baud > 0 ? baud : ownBaud_);
}
