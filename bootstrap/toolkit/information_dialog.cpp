#include "toolkit/information_dialog.hpp"

#include "toolkit/base_renderer.hpp"
#include "toolkit/button.hpp"
#include "toolkit/image.hpp"
#include "toolkit/lock.hpp"
#include "toolkit/rectangle.hpp"
#include "toolkit/text.hpp"
#include "toolkit/theme.hpp"

namespace toolkit {
namespace {

constexpr float iconSide = 32;

// Empty lines are kept: "a\n\nb" gives three lines, and an empty message gives one empty line.
std::vector<std::string> linesOf(const std::string& message) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = message.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(message.substr(start, end - start));
    lines.push_back(message.substr(start));
    return lines;
}

// The dialog's parts in painting order; the icon only when there is one.
Objects paintingOrder(const std::shared_ptr<Rectangle>& background, const std::shared_ptr<Image>& icon,
                      const std::shared_ptr<Text>& title, const std::vector<std::shared_ptr<Text>>& lines,
                      const std::shared_ptr<Button>& button) {
    // The canvas searches for clicks from the back of this list, so the button, painted last, is
    // also tried first.
    Objects objects{background};
    if (icon) objects.push_back(icon);
    objects.push_back(title);
    objects.insert(objects.end(), lines.begin(), lines.end());
    objects.push_back(button);
    return objects;
}

// The parts stacked top to bottom and centred, with a margin around them and a gap between
// them; the background fills the whole dialog.
class DialogRenderer : public BaseRenderer {
public:
    // The base class is initialised before the members, so paintingOrder copies the pointers
    // before they are moved from.
    DialogRenderer(std::shared_ptr<Rectangle> background, std::shared_ptr<Image> icon, std::shared_ptr<Text> title,
                   std::vector<std::shared_ptr<Text>> lines, std::shared_ptr<Button> button)
        : BaseRenderer(paintingOrder(background, icon, title, lines, button)),
          background_(std::move(background)),
          icon_(std::move(icon)),
          title_(std::move(title)),
          lines_(std::move(lines)),
          button_(std::move(button)) {}

    void Layout(Size size) override {
        const float space = themeSize("innerPadding");
        // The parts are centred as a block of the minimum size. With a padding of 8, a size of 400
        // × 300 and a minimum of 200 × 140, the width is 184, left is 108 and y starts at 88.
        const Size min = MinSize();
        const float width = min.width - 2 * space;
        const float left = (size.width - width) / 2;
        float y = (size.height - min.height) / 2 + space;
        background_->Resize(size);
        if (icon_) {
            place(*icon_, {(size.width - iconSide) / 2, y}, {iconSide, iconSide});
            y += iconSide + space;
        }
        place(*title_, {left, y}, {width, title_->MinSize().height});
        y += title_->MinSize().height + space;
        // Lines follow each other without a gap; the one before the button is added when it is
        // placed.
        for (const auto& line : lines_) {
            place(*line, {left, y}, {width, line->MinSize().height});
            y += line->MinSize().height;
        }
        const Size button = button_->MinSize();
        place(*button_, {(size.width - button.width) / 2, y + space}, button);
    }

    // Must add up the same heights and gaps as Layout, or the block is no longer centred. With
    // padding 8, an icon, a title 20 high, two lines of 16 and a button of 30, the height is 138
    // plus 16 of margin, so 154.
    Size MinSize() const override {
        const float space = themeSize("innerPadding");
        Size content = title_->MinSize();
        float height = content.height + space;
        if (icon_) height += iconSide + space;
        content.width = std::max(content.width, icon_ ? iconSide : 0);
        for (const auto& line : lines_) {
            content.width = std::max(content.width, line->MinSize().width);
            height += line->MinSize().height;
        }
        const Size button = button_->MinSize();
        content.width = std::max(content.width, button.width);
        height += space + button.height;
        return {content.width + 2 * space, height + 2 * space};
    }

    // The colours were copied into the parts when they were made, so a changed theme reaches them
    // only through here. Positions are left alone.
    void Refresh() override {
        background_->FillColor = themeColor("overlayBackground");
        for (const auto& text : lines_) text->Color = themeColor("foreground");
        title_->Color = themeColor("foreground");
        button_->Refresh();
    }

private:
    static void place(CanvasObject& object, Position position, Size size) {
        object.Move(position);
        object.Resize(size);
    }

    std::shared_ptr<Rectangle> background_;
    std::shared_ptr<Image> icon_;
    std::shared_ptr<Text> title_;
    std::vector<std::shared_ptr<Text>> lines_;
    std::shared_ptr<Button> button_;
};

// The text is centred within its bounds, which is why Layout gives it the full block width, not
// its own minimum.
std::shared_ptr<Text> centredText(const std::string& content, TextStyle style) {
    auto text = std::make_shared<Text>(content, themeColor("foreground"));
    text->Alignment = TextAlign::Center;
    text->Style = style;
    return text;
}

}  // namespace

InformationDialog::InformationDialog(std::string title, std::string message, Window& parent)
    : title_(std::move(title)), message_(std::move(message)), parent_(parent) {}

std::unique_ptr<WidgetRenderer> InformationDialog::CreateRenderer() {
    const Resource icon = currentTheme().Icon("information");
    // An unreadable icon is no failure: the renderer gets null and leaves out both the icon and
    // its gap.
    auto image = Image::FromBytes(icon.name, icon.content);
    std::vector<std::shared_ptr<Text>> lines;
    for (const std::string& line : linesOf(message_)) lines.push_back(centredText(line, {}));
    // The button's callback holds a plain pointer to the dialog, so the button must not be tapped
    // once the dialog is gone.
    return std::make_unique<DialogRenderer>(std::make_shared<Rectangle>(themeColor("overlayBackground")),
                                            image ? *image : nullptr, centredText(title_, {.bold = true}),
                                            std::move(lines), std::make_shared<Button>("OK", [this] { close(); }));
}

void InformationDialog::Show() {
    // SetOverlay takes the toolkit lock again while it is held here, so the lock has to be
    // re-entrant.
    const ToolkitLock lock;
    WidgetBase::Show();
    // From here the canvas shares ownership, so the dialog stays alive even if its creator lets
    // go.
    parent_.Canvas().SetOverlay(shared_from_this());
}

void InformationDialog::Hide() {
    const ToolkitLock lock;
    WidgetBase::Hide();
    parent_.Canvas().SetOverlay(nullptr);
}

void InformationDialog::SetOnClosed(std::function<void()> onClosed) {
    const ToolkitLock lock;
    onClosed_ = std::move(onClosed);
}

void InformationDialog::TypedKey(Key key) {
    if (key == Key::Copy) parent_.CopyToClipboard(title_ + "\n" + message_);
    else close();
}

void InformationDialog::close() {
    const ToolkitLock lock;
    // The canvas may hold the last reference; keep the dialog alive until its event has fired.
    const auto self = shared_from_this();
    // Hiding comes first so that the callback can put up another overlay; hiding afterwards would
    // remove that one.
    Hide();
    // Runs under the toolkit lock, so the callback must not wait for a thread that needs it.
    if (onClosed_) onClosed_();
}

}  // namespace toolkit
