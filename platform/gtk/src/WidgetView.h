// The view this backend makes for a widget: widget_of() knows it by its type, never by guessing at a
// handle. Views added to it are shown inside its widget, and taken out again with it.
#pragma once

#include <string>
#include <vector>

#include "tavit/view/View.h"

typedef struct _GtkWidget GtkWidget;

namespace tavit::platform::gtk {

class WidgetView final : public view::View {
  public:
    WidgetView(GtkWidget* widget, const std::string& className, std::vector<std::string> kinds)
        : View(className, std::move(kinds)), widget_(widget) {}
    GtkWidget* widget() const { return widget_; }

    bool become_first_responder() override;

  protected:
    void did_add_subview(view::View& subview) override;
    void will_remove_subview(view::View& subview) override;

    void did_add_constraints() override;

  private:
    GtkWidget* widget_;
};

// The identifier of the view a widget was rendered from, which reads back as the view's; null for none.
const char* rendered_identifier(GtkWidget* widget);

}  // namespace tavit::platform::gtk
