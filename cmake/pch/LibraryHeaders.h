// Headers that nearly every file of the project parses, directly or through its own headers,
// compiled once per target (tarvex_precompile_headers in cmake/Tarvex.cmake). Only the standard
// library's and Qt Core's: a project header here would rebuild every file of a target whenever it
// changed. nlohmann-json, Qt Test and GoogleMock stay out: the precompiled header is loaded whole
// into every file, and with them it grows by a third, which costs the many small files more than
// the few large ones gain.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QVariant>

