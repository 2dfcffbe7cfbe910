#pragma once

#include "ZNLogDiscovery.h"

#include <QComboBox>

// "Мои логи": the computer's own logs, each with its folder's short name,
// bold for the runtime's main log, coloured by kind. Entry 0 stands for a
// file named in the file name box. Choosing a log asks for it to be opened.
class TZNMyLogsComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit TZNMyLogsComboBox(QWidget *AParent = nullptr);

    void SetFolders(const TZNLogDiscovery::TFolders &AFolders) { FFolders = AFolders; }
    const TZNLogDiscovery::TFolders &Folders() const { return FFolders; }
    // Appends the found logs behind entry 0.
    void AddEntries(const std::vector<TZNLogDiscovery::TEntry> &AEntries);

    // How an entry is drawn: its full text, bold, and colour. Drawn on
    // ABackground, a colour too faint there is moved toward one that reads.
    struct TLook
    {
        QString Text;
        bool Bold = false;
        QColor Color;
    };
    TLook Look(int AIndex, bool AFocused, const QColor &ABackground = QColor()) const;
    // The chosen entry's full path, empty for entry 0.
    QString PathOf(int AIndex) const;

signals:
    void LogChosen(const QString &APath);

protected:
    void paintEvent(QPaintEvent *AEvent) override;

private:
    void MyLogsComboBoxPropertiesChange();

    TZNLogDiscovery::TFolders FFolders;
};
