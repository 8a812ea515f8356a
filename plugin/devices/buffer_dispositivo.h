#pragma once
// The last text received from one device: written by the device handlers on the GUI thread, read and
// cleared by the acquisition thread. Every access exchanges the whole text under the buffer's lock.
#include <QString>
#include <mutex>

namespace kv {

class TBufferDispositivo {
public:
    QString get() const {
        std::lock_guard<std::mutex> g(m_);
        return v_;
    }
    void set(const QString& v) {
        std::lock_guard<std::mutex> g(m_);
        v_ = v;
    }
    // Returns the text and leaves the buffer empty, in one step.
    QString take() {
        std::lock_guard<std::mutex> g(m_);
        QString r;
        r.swap(v_);
        return r;
    }
    void clear() { set(QString()); }
    // Appends to the text, keeping at most `maximo` characters (the newest), in one step.
    void anexar(const QString& v, int maximo) {
        std::lock_guard<std::mutex> g(m_);
        v_ += v;
        if (v_.size() > maximo) v_ = v_.right(maximo);
    }

private:
    mutable std::mutex m_;  // guards v_
    QString v_;
};

}  // namespace kv
