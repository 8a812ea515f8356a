#pragma once
// Trying a lookup dialog from the host (--pesquisa): while the module shows the dialog, the host types
// the word given on the command line and searches, saves a picture of the dialog when asked, and with no
// display chooses for the user: it ticks every row in multiple selection, then presses OK on the row the
// dialog shows first. Message boxes shown meanwhile are printed and answered.
#include <QObject>
#include <QPointer>
#include <QString>

class QTextStream;
class QTimer;
class QWidget;

namespace host {

struct SearchOptions {
    QString word;         // typed into the word field and searched; empty: nothing typed
    QString screenshot;   // PNG of the dialog once the search has run
    bool choose = false;  // press OK (no display: nobody else can)
    bool multiple = false;
};

class SearchRun : public QObject {
public:
    SearchRun(const SearchOptions& options, QTextStream& out, QObject* parent = nullptr);

private:
    void tick();
    void act(QWidget* dialog);

    SearchOptions options_;
    QTextStream& out_;
    QTimer* timer_ = nullptr;
    QPointer<QWidget> dialog_;
    int ticksSeen_ = 0;
    bool done_ = false;
};

}  // namespace host
