#pragma once
// Qt's own texts in what the operator reads: the command-line parser's (usage, option errors) in
// Portuguese whatever the machine's locale, and the platform plugins' harmless start-up notices kept off
// the output.
class QCoreApplication;

namespace host {

// Before the application object: drops the platform plugins' notices that tell the operator nothing.
void installQtMessageFilter();

// After the application object, before the command line is parsed.
void installPortugueseCommandLineTexts(QCoreApplication& app);

}  // namespace host
