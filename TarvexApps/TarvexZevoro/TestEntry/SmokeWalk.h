#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

class QAction;
class QQmlApplicationEngine;
class QQuickItem;
class QQuickWindow;

// Walks the activation on the real screens: welcome, document page, activation code with the
// simulator's code, the activation itself, the administrator password page; a picture of each
// step; then the tray's restart. A step that does not come in time ends the program with 1.
class SmokeWalk : public QObject
{
    Q_OBJECT

public:
    SmokeWalk(QQmlApplicationEngine &engine, QAction &restart, const QString &screenshotDir);
    void start();

private:
    struct Step
    {
        QString name;
        std::function<bool(QQuickItem *page)> ready;
        std::function<void(QQuickItem *page)> act;
        int timeoutMs;
    };

    void poll();
    QQuickWindow *window() const;
    QQuickItem *currentPage() const;
    void screenshot(const QString &name);

    QQmlApplicationEngine &m_engine;
    QAction &m_restart;
    QString m_screenshotDir;
    std::vector<Step> m_steps;
    size_t m_step = 0;
    int m_waitedMs = 0;
    QTimer m_timer;
};
