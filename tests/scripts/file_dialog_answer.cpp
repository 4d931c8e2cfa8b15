// Preloaded into a desktop program in the install test's booted root, where no one can
// pick a file in its open dialog: the dialog answers the file named by
// $VANTOR_FILE_DIALOG_ANSWER at once, as a user who picked it would have it answer.
#include <QFileDialog>

QString QFileDialog::getOpenFileName(QWidget*, const QString&, const QString&, const QString&, QString*,
                                     QFileDialog::Options) {
    return QString::fromLocal8Bit(qgetenv("VANTOR_FILE_DIALOG_ANSWER"));
}
