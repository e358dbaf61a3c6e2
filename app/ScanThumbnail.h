// The scan's first page, beside the request list, and under it one line with its page count,
// kind and size ("Страниц: 6 · PDF · 19,0 МБ"), or a warning sign and what is wrong with it;
// hidden while no scan is attached. The scan is read by the thumbnail program (TThumbnailProcess), never on
// the window's thread. A button to assistive technologies, named "Первая страница скана"
// and described by its line; Return, Space or a click asks for the scan to be opened.
#pragma once

#include "app/ScanPreview.h"

#include <QAbstractButton>
#include <QImage>
#include <QPixmap>
#include <QString>

#include <memory>

namespace zpack {

class TThumbnailProcess;

inline constexpr const char* kThumbnailName = "Первая страница скана";
inline constexpr const char* kScanUnreadable = "Файл не читается как PDF или изображение";
inline constexpr const char* kScanEncrypted = "Файл PDF защищён паролем";

// A size as the line gives it: "512 Б", "1,5 КБ", "19,0 МБ", "2,0 ГБ" (units of 1024).
QString FileSizeText(qint64 bytes);

class TScanThumbnail : public QAbstractButton {
    Q_OBJECT

public:
    enum class TShown : std::uint8_t {
        tsNone,       // no scan
        tsReading,    // the program reads it
        tsPage,       // its first page
        tsEncrypted,  // the warning sign: a PDF that opens only with its password
        tsUnreadable, // the warning sign: neither a PDF nor an image
        tsNothing,    // the program failed or ran too long: no page, the size only
    };

    explicit TScanThumbnail(QWidget* parent = nullptr);
    ~TScanThumbnail() override;

    // The thumbnail program: by default zpack-thumbnail beside the running program, or where
    // the packages install it relative to it.
    static QString DefaultProgram();
    void SetProgram(const QString& program) { program_ = program; }
    // The width it asks for, margins included; it takes less where the row is narrow.
    void SetPreferredWidth(int width);

    // Shows the scan at path (empty: none). The program still reading an earlier scan is
    // killed; the new one starts at once.
    void ShowScan(const QString& path);
    // While the window's commands are off the thumbnail takes no Tab, as the request list.
    void SetCommandsEnabled(bool enabled);

    const QString& ScanPath() const { return path_; }
    TShown Shown() const { return shown_; }
    // The line under the page, also the accessible description and the tooltip.
    QString Line() const { return line_; }
    // The first page as the program gave it (null unless tsPage).
    const QImage& Page() const { return page_; }
    // The thumbnail program's process while it reads a scan, else nullptr.
    const TThumbnailProcess* Reader() const { return reader_.get(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The operator asked for the scan to be opened (it is ScanPath()).
    void OpenRequested(const QString& path);
    // The program has read the scan (or given up): Shown() is final for this scan.
    void ScanRead();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ReaderDone();
    void Show(TShown shown, const QString& line);
    void UpdateFocusPolicy();
    QRect PageRect() const;
    QRect LineRect() const;
    // Room for the line, in two lines where one cannot hold it.
    int LineHeight() const;
    // The page box asked of the program, in device pixels.
    QSize PageBox() const;

    QString program_;
    QString path_;
    qint64 size_ = 0;
    TShown shown_ = TShown::tsNone;
    QString line_;
    int preferredWidth_ = 0;
    QImage page_;
    QPixmap scaled_; // page_ fitted to the page rectangle, made on demand
    QSize scaledFor_; // the room scaled_ was made for, in device pixels
    bool commandsEnabled_ = true;
    std::unique_ptr<TThumbnailProcess> reader_;
};

} // namespace zpack
