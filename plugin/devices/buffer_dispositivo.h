#pragma once
// The last text received from one device: written by the device handlers on the GUI thread, read and
// cleared by the acquisition thread. Every access exchanges the whole text under the buffer's lock.
#include <QString>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>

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

// One packet of a device with the moment it arrived (a monotonic clock, in milliseconds).
struct TPacoteLido {
    QString texto;
    qint64 chegadaMs = 0;
};

// The packets of the barcode reader in the order they arrived: written by its handler on the GUI thread,
// taken one by one by the acquisition thread. A box read while the worker still handles the previous one
// waits here for the next pass; nothing that arrived after the box in hand is ever thrown away. The queue
// is bounded so that a worker that is stuck cannot make it grow without end: past the bound the oldest
// packet goes, and the worker is told how many went (descartadosPorExcesso).
class TFilaPacotes {
public:
    static constexpr size_t kMaximo = 1024;

    static qint64 agoraMs() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    // A packet arrived now; an empty one carries no box and is not kept.
    void chegou(const QString& texto) { chegou(texto, agoraMs()); }
    void chegou(const QString& texto, qint64 chegadaMs) {
        if (texto.isEmpty()) return;
        std::lock_guard<std::mutex> g(m_);
        fila_.push_back({texto, chegadaMs});
        if (fila_.size() > kMaximo) {
            fila_.pop_front();
            ++excesso_;
        }
    }
    bool vazia() const {
        std::lock_guard<std::mutex> g(m_);
        return fila_.empty();
    }
    size_t tamanho() const {
        std::lock_guard<std::mutex> g(m_);
        return fila_.size();
    }
    // The oldest packet, taken out of the queue; none when the queue is empty.
    std::optional<TPacoteLido> tirar() {
        std::lock_guard<std::mutex> g(m_);
        if (fila_.empty()) return std::nullopt;
        TPacoteLido p = std::move(fila_.front());
        fila_.pop_front();
        return p;
    }
    // Drops the packets that arrived before `instanteMs` (the leftovers of a box already read); returns
    // how many went.
    int descartarAnteriores(qint64 instanteMs) {
        std::lock_guard<std::mutex> g(m_);
        int n = 0;
        for (auto it = fila_.begin(); it != fila_.end();) {
            if (it->chegadaMs < instanteMs) {
                it = fila_.erase(it);
                ++n;
            } else {
                ++it;
            }
        }
        return n;
    }
    // How many packets the bound has pushed out since the last call.
    int descartadosPorExcesso() {
        std::lock_guard<std::mutex> g(m_);
        const int n = excesso_;
        excesso_ = 0;
        return n;
    }
    void clear() {
        std::lock_guard<std::mutex> g(m_);
        fila_.clear();
    }

private:
    mutable std::mutex m_;  // guards fila_ and excesso_
    std::deque<TPacoteLido> fila_;
    int excesso_ = 0;
};

}  // namespace kv
