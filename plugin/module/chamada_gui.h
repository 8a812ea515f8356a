#pragma once
// Calls that a worker thread makes on the GUI thread and waits for (an operator's message, a window
// control): the worker blocks until the routine has run there, as the operator's answer holds the work.
#include <functional>

namespace kv {

// Runs `rotina` on the GUI thread and returns when it has returned; on the GUI thread itself (or with no
// application object) it runs at once. An error it raises is raised again in the caller. When the
// application goes away before the routine could run, the call returns without running it.
void ExecutarNaThreadPrincipal(const std::function<void()>& rotina);

}  // namespace kv
