// Where the files shipped with the program lie: the templates a new data directory receives,
// the help (hilfe.ini and its topics) and the news file "news-server5.csv".
//
//   build tree:    build/karstellserver, build/templates/, help files beside the program
//   installation:  <prefix>/bin/karstellserver, <prefix>/share/karstell/templates/,
//                  <prefix>/share/karstell/hilfe.ini, ...
//
// The program's own directory comes first (the build tree, and a copy of an installation
// that keeps everything in one directory, as the help always was), then the share directory
// relative to the program's prefix, then the share directory of the configured installation
// prefix (a program started through a link or copied elsewhere).
#pragma once

#include <QString>
#include <QStringList>

namespace karstell {

// The directories that may hold shipped files, nearest first, for a program in `programDir`.
// `configuredShareDir` is the installation's share directory as built (empty: none).
QStringList shippedDirectories(const QString& programDir, const QString& configuredShareDir);
// The same for this build's configured installation prefix.
QStringList shippedDirectories(const QString& programDir);

// The first "templates" directory among `dirs`; empty when there is none.
QString findTemplateDirectory(const QStringList& dirs);

// The first of `dirs` that holds a file `name` (its exact name, or one that differs in case
// only); empty when none does.
QString findDirectoryWithFile(const QStringList& dirs, const QString& name);

}  // namespace karstell
