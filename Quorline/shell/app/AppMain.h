#pragma once
// The normal launch of the process entry: hands the request to an instance
// that already runs, or else runs the application until it quits. Main thread.
#include <QStringList>

namespace AppMain {
// `arguments` is the whole command line; returns the process's exit status.
int run(int& argc, char** argv, const QStringList& arguments);
}  // namespace AppMain
