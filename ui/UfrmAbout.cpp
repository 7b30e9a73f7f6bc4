/*
 * Lays out a fixed-size dialog with a picture, a version line, contact addresses and a scrolling
 * notice, and closes it on a click. The constructor does the set-up in order: resource and font
 * first, then the child widgets, then the tab order and the version texts, which need those
 * widgets to exist. The children are owned by the dialog and deleted with it. The button and a
 * left click on the background both end in reject(), which hides the box without destroying it, so
 * the same object can be shown again.
 */
#include "UfrmAbout.h"

#include "Declare.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>

// A static library's resources are there only once asked for, and only from outside any
// namespace.
static void LoadAboutPicture()
{
    Q_INIT_RESOURCE(About);
}

namespace {

// 40 lines in five paragraphs, short enough for the box without wrapping.
const char *const NoticeText =
    "Ce logiciel est gratuit. Écrivez-moi par e-mail pour me\n"
    "faire part de vos suggestions, me signaler une anomalie,\n"
    "être prévenu des nouvelles versions, ou pour toute autre\n"
    "remarque.\n"
    "\n"
    "TRAITEMENT\n"
    "« Pixels sombres » : dans la boîte traitée, les pixels\n"
    "les plus sombres sont reconstruits depuis leur entourage :\n"
    "anneaux, creux et bruit autour des étoiles s'effacent.\n"
    "« Étoiles claires » : les pixels les plus clairs de la\n"
    "boîte sont aplanis depuis ses bords ; l'étoile reste.\n"
    "Pour la retirer, « Étoiles entières » : chaque étoile\n"
    "perd Intensité % de sa lumière ; à 100 %, elle disparaît.\n"
    "Pour les deux premières cibles, une Intensité sous 100 %\n"
    "garde une part de l'image d'avant.\n"
    "\n"
    "MISE A JOUR\n"
    "Ce programme évolue au gré de l'humeur de son auteur et,\n"
    "dans la mesure du possible, selon les souhaits de ses\n"
    "utilisateurs. Si vous le recommandez, donnez l'adresse du\n"
    "site où il se télécharge : la dernière version s'y trouve.\n"
    "\n"
    "DISTRIBUTION :\n"
    "Sa diffusion sur tout support commercial (CD-ROM de\n"
    "magazines, compilations payantes...) est interdite.\n"
    "Vous pouvez le transmettre à titre privé, gratuitement et\n"
    "uniquement sur un support non commercial.\n"
    "\n"
    "MISE EN GARDE\n"
    "Ce logiciel a été conçu pour intervenir le moins possible\n"
    "sur le système où il est installé : il n'écrit rien hors\n"
    "de son propre dossier, où il garde ses deux fichiers de\n"
    "travail, et ne modifie aucun réglage de l'ordinateur.\n"
    "Vous l'utilisez néanmoins à vos propres risques.\n"
    "L'auteur décline toute responsabilité quant aux problèmes,\n"
    "pertes de données ou dommages, directs ou indirects, que\n"
    "pourrait entraîner son utilisation.\n"
    "Gardez une copie de vos images originales avant de les\n"
    "retoucher, et enregistrez le résultat sous un autre nom.\n"
    "Bonnes observations !";

// Copies the font the widget has at the time of the call, so the dialog's own font must be set
// first. A size in pixels keeps the text in step with the fixed pixel geometry, whatever the
// screen's resolution.
QFont PixelFont(const QWidget *Widget, int PixelSize)
{
    QFont Font = Widget->font();
    Font.setPixelSize(PixelSize);
    return Font;
}

} // namespace

TfrmAbout::TfrmAbout(QWidget *Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    // Must come before CreateLabels, which loads :/About.jpg; without the resource the pixmap
    // would be null and the picture's place empty.
    LoadAboutPicture();
    setWindowTitle(QStringLiteral("À propos de Quivan"));
    // The children are placed by absolute coordinates with no layout, so the size cannot vary. The
    // notice ends at 144 + 201 = 345, 3 pixels above the bottom edge.
    setFixedSize(412, 348);
    setBackgroundRole(QPalette::Midlight);
    setAutoFillBackground(true);
    // Set before the children are made: they inherit it, and PixelFont derives its fonts from it.
    setFont(FormFont());

    CreateLabels();
    CreateFields();
    CreateMemo();
    Button1 = new QPushButton(QStringLiteral("Fermer"), this);
    Button1->setGeometry(329, 85, 57, 41);
    // Buttons in a dialog are auto-default unless told otherwise, and Enter pressed in one of the
    // fields would then close the box.
    Button1->setAutoDefault(false);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

    // Needs all four widgets to exist. The site's field comes before the e-mail's, although it
    // stands below it.
    setTabOrder(Memo1, Edit1);
    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, Button1);
    FormCreate();
}

void TfrmAbout::CreateLabels()
{
    Image1 = new QLabel(this);
    Image1->setGeometry(3, 6, 97, 60);
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setPixmap(QPixmap(QStringLiteral(":/About.jpg")));

    Label1 = new QLabel(this);
    Label1->setGeometry(104, 8, 307, 38);
    QFont Title(QStringLiteral("Comic Sans MS"));
    Title.setPixelSize(19);
    Title.setItalic(true);
    Label1->setFont(Title);
    Label1->setStyleSheet(QStringLiteral("color: #ff00ff"));

    Label3 = new QLabel(this);
    // Starts at 40 while Label1 reaches 8 + 38 = 46: the two overlap by 6 pixels, and this one,
    // created later, lies on top.
    Label3->setGeometry(104, 40, 307, 13);

    Label4 = new QLabel(QStringLiteral("Copyright © 2002-2003 l'auteur. Tous droits réservés."), this);
    Label4->setGeometry(104, 56, 307, 14);
    QFont Rights(QStringLiteral("Arial"));
    Rights.setPixelSize(11);
    Label4->setFont(Rights);
    Label4->setForegroundRole(QPalette::WindowText);

    Label5 = new QLabel(QStringLiteral("email :  "), this);
    Label5->setGeometry(36, 83, 57, 16);
    Label2 = new QLabel(QStringLiteral("Site :  "), this);
    Label2->setGeometry(36, 115, 57, 17);
    for (QLabel *Caption : {Label5, Label2}) {
        Caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        Caption->setFont(PixelFont(this, 13));
    }
    // A label passes its clicks to the box, which closes on them; these must not.
    for (QLabel *Still : {Image1, Label5, Label2})
        Still->setAttribute(Qt::WA_NoMousePropagation);
}

void TfrmAbout::CreateFields()
{
    Edit2 = new QLineEdit(QStringLiteral("quivan@example.org"), this);
    Edit2->setGeometry(100, 80, 206, 24);
    Edit1 = new QLineEdit(QStringLiteral("http://quivan.example.org/"), this);
    Edit1->setGeometry(100, 112, 206, 24);
    QFont Bold = PixelFont(this, 13);
    Bold.setBold(true);
    for (QLineEdit *Field : {Edit1, Edit2}) {
        // Read-only still lets the user select and copy the address.
        Field->setReadOnly(true);
        // The start of an address says more than its end.
        Field->setCursorPosition(0);
        Field->setFont(Bold);
        Field->setStyleSheet(QStringLiteral("QLineEdit { color: yellow; background: palette(button); }"));
    }
}

void TfrmAbout::CreateMemo()
{
    // The notice is a plain char string, so its accents and guillemets have to be decoded as
    // UTF-8.
    Memo1 = new QPlainTextEdit(QString::fromUtf8(NoticeText), this);
    Memo1->setGeometry(0, 144, 409, 201);
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setBackgroundRole(QPalette::Button);
    // The text is painted on the viewport, a separate widget with its own background role; setting
    // the role on the frame alone would leave the text area as it was.
    Memo1->viewport()->setBackgroundRole(QPalette::Button);
}

void TfrmAbout::FormCreate()
{
    Label1->setText(u' ' + ProgramVersion() + u' ');
    Label3->setText(QStringLiteral("du 08/03/2003"));
}

void TfrmAbout::FormClick()
{
    reject();
}

void TfrmAbout::Button1Click()
{
    reject();
}

// Clicks on the version, date and rights lines reach here too: labels pass them on.
void TfrmAbout::mouseReleaseEvent(QMouseEvent *Event)
{
    // Qt sends the release to the widget that was pressed, even outside it, so a press can be
    // called off by dragging away: with a width of 412, a release at x = 412 is outside.
    if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint()))
        FormClick();
}

// Centred on the screen the first time (a dialog without a parent is); from then on it
// opens where the user left it.
void TfrmAbout::showEvent(QShowEvent *Event)
{
    // The base class does the centring, and only while WA_Moved is unset; setting the attribute
    // before this call would prevent it the first time.
    QDialog::showEvent(Event);
    setAttribute(Qt::WA_Moved);
}
