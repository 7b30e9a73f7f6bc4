#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The About box: shown modally by the main window's About command, closed by "Fermer" or by
// a click on its background or on the version, date and rights lines.
class TfrmAbout : public QDialog
{
public:
    explicit TfrmAbout(QWidget *Parent = nullptr);

    QLabel *Label1;
    QLabel *Label3;
    QLabel *Label4;
    QLabel *Image1;
    QPlainTextEdit *Memo1;
    QLineEdit *Edit1;
    QLineEdit *Edit2;
    QLabel *Label2;
    QLabel *Label5;
    QPushButton *Button1;

    void FormCreate();
    void FormClick();
    void Button1Click();

protected:
    void mouseReleaseEvent(QMouseEvent *Event) override;
    void showEvent(QShowEvent *Event) override;

private:
    void CreateLabels();
    void CreateFields();
    void CreateMemo();
};
