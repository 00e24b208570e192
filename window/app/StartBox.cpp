/*
 * Picks which ports to offer in place of one that failed, and asks the user for one of them, a
 * typed path or no port at all. OfferPorts makes the list and its preselection, and the
 * constructor fills the box from them. The buttons record the answer, and ChosenPath turns the
 * field's contents back into a path.
 */
#include "window/app/StartBox.h"

#include "window/WindowPictures.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

PortOffer OfferPorts(std::vector<PortInfo> ports, const std::string& failed,
                     const std::filesystem::path& devRoot) {
    PortOffer offer{std::move(ports), -1};
    // Looked up after the move, since the loop compares addresses within offer.Ports; the list
    // must not grow or shrink until the loop is done.
    const PortInfo* notThis = failed.empty() ? nullptr : PortAt(offer.Ports, failed, devRoot);
    std::vector<int> usb;
    for (int i = 0; i < static_cast<int>(offer.Ports.size()); ++i) {
        if (&offer.Ports[i] == notThis) continue;
        if (offer.Ports[i].Usb) usb.push_back(i);
        if (offer.Chosen < 0) offer.Chosen = i;
    }
    // With several adapters which one is the camera's cannot be told.
    if (usb.size() == 1) offer.Chosen = usb.front();
    return offer;
}

StartBox::StartBox(const QString& message, const PortOffer& offer, QWidget* parent)
    : QDialog(parent), Port(new QComboBox(this)), ports_(offer.Ports) {
    setWindowTitle("serialcam");
    auto* icon = new QLabel(this);
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(size));
    auto* text = new QLabel(message, this);
    text->setTextFormat(Qt::PlainText); // a path or a program's name is no markup
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* caption = new QLabel("The camera's &port, or the path of another:", this);
    caption->setBuddy(Port);
    Port->setEditable(true);
    // A typed path must not become an entry, as the entries' indexes have to match those of
    // ports_.
    Port->setInsertPolicy(QComboBox::NoInsert);
    for (const PortInfo& port : ports_)
        Port->addItem(QString::fromStdString(port.Path + "  " + PortMenuName(port)));
    // Needed for -1 too, because a combo box selects the first entry added to it by itself.
    Port->setCurrentIndex(offer.Chosen);
    if (offer.Chosen < 0) Port->setEditText("/dev/");

    auto* buttons = new QDialogButtonBox(this);
    OpenPort = buttons->addButton("&Open", QDialogButtonBox::AcceptRole);
    WithoutPort = buttons->addButton("Open &Without Port", QDialogButtonBox::AcceptRole);
    Quit = buttons->addButton(QDialogButtonBox::Close);
    OpenPort->setDefault(true);
    connect(OpenPort, &QPushButton::clicked, this, [this] {
        // Set before accept() ends the box; Close and Escape reject it and leave the answer at
        // Quit.
        answer_ = Answer::Open;
        accept();
    });
    connect(WithoutPort, &QPushButton::clicked, this, [this] {
        answer_ = Answer::WithoutPort;
        accept();
    });
    connect(Quit, &QPushButton::clicked, this, &QDialog::reject);
    const auto openable = [this] {
        const std::string path = ChosenPath();
        // The bare "/dev/" is just the start of a path put there for the user to complete, so it
        // cannot be opened.
        OpenPort->setEnabled(!path.empty() && path != "/dev/");
    };
    connect(Port, &QComboBox::editTextChanged, this, openable);
    // The field was filled before the signal was connected, so the button's first state is set by
    // hand.
    openable();

    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addWidget(text, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(caption);
    layout->addWidget(Port);
    layout->addWidget(buttons);
    Port->setFocus();
}

std::string StartBox::ChosenPath() const {
    const int index = Port->currentIndex();
    // The index can stay on an entry while its text is edited, so it counts only if the two still
    // agree. An entry's text also holds the menu name, hence the path from ports_.
    if (index >= 0 && Port->itemText(index) == Port->currentText())
        return ports_[static_cast<std::size_t>(index)].Path;
    return Port->currentText().trimmed().toStdString();
}
