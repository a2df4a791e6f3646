/*
 * Builds GTK dialogs and turns their response into a plain result. Each public call hands
 * run_dialog a function that builds the widget and one that reads the answer from it, and
 * run_dialog chooses how to wait. Both file choosers share one builder and one reader, and differ
 * in action and button label.
 */
#include "hosts/gtk/dialogs.h"

#include <gtk/gtk.h>

#include <future>
#include <string>
#include <utility>

namespace orv::gtk {
namespace {

// Shows `dialog` and answers with its response: nested when called on the main thread,
// otherwise on the main loop while the calling thread waits.
template <class Build, class Read>
auto run_dialog(const MainThread& main, Build build, Read read) -> decltype(read(nullptr, 0)) {
  using Result = decltype(read(nullptr, 0));
  // Posting and waiting here would deadlock, because the main thread would block on work that only
  // it can run. gtk_dialog_run keeps handling events in its nested loop.
  if (main.here()) {
    GtkWidget* dialog = build();
    Result result = read(dialog, gtk_dialog_run(GTK_DIALOG(dialog)));
    gtk_widget_destroy(dialog);
    return result;
  }
  // Lives on the heap until the response handler deletes it, since the posted function returns as
  // soon as the dialog is shown.
  struct Waiting {
    Read read;
    std::promise<Result> answer;
  };
  auto* waiting = new Waiting{std::move(read), {}};
  // Take the future before posting: the main loop may answer and delete `waiting` before
  // post_to_main even returns here.
  auto answer = waiting->answer.get_future();
  post_to_main([build = std::move(build), waiting] {
    GtkWidget* dialog = build();
    // Closing the dialog by its window frame also emits "response", so the waiting thread is
    // released in that case too.
    g_signal_connect(dialog, "response",
                     G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                       auto* w = static_cast<Waiting*>(data);
                       // Read before destroying, because chosen_file asks the chooser widget for
                       // its path. The waiting thread holds only the future, so deleting `w`
                       // afterwards does not affect it.
                       w->answer.set_value(w->read(GTK_WIDGET(d), response));
                       gtk_widget_destroy(GTK_WIDGET(d));
                       delete w;
                     }),
                     waiting);
    gtk_widget_show_all(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
  });
  return answer.get();
}

GtkWidget* file_dialog(const FileDialogSpec& spec, GtkFileChooserAction action,
                       const char* accept_label) {
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new(spec.title.c_str(), nullptr, action, "_Cancel",
                                  GTK_RESPONSE_CANCEL, accept_label, GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  for (const FileFilter& filter : spec.filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const std::string& ext : filter.extensions) {
      // Extensions match in either case ("*.orvl" and "*.ORVL").
      std::string pattern = "*.";
      // Each ASCII letter becomes a two-letter class and other bytes stay as they are: "mp3" gives
      // "*.[mM][pP]3".
      for (unsigned char c : ext) {
        if (g_ascii_isalpha(c)) {
          pattern += '[';
          pattern += static_cast<char>(g_ascii_tolower(c));
          pattern += static_cast<char>(g_ascii_toupper(c));
          pattern += ']';
        } else {
          pattern += static_cast<char>(c);
        }
      }
      gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
  }
  // The folder and the suggested name are applied only when saving; an open dialog ignores both
  // fields.
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!spec.folder.empty()) gtk_file_chooser_set_current_folder(chooser, spec.folder.c_str());
    if (!spec.default_name.empty())
      gtk_file_chooser_set_current_name(chooser, spec.default_name.c_str());
  }
  return dialog;
}

// Cancelling, closing, or a choice without a local file name all give nullopt. GTK allocates the
// name, so it is copied and freed here.
std::optional<std::string> chosen_file(GtkWidget* dialog, gint response) {
  if (response != GTK_RESPONSE_ACCEPT) return std::nullopt;
  char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
  if (name == nullptr) return std::nullopt;
  std::string path(name);
  g_free(name);
  return path;
}

}  // namespace

bool Dialogs::message(const MessageDialogSpec& spec) {
  return run_dialog(
      main_,
      [spec] {
        GtkMessageType type = spec.kind == MessageKind::Warning ? GTK_MESSAGE_WARNING
                              : spec.kind == MessageKind::Error ? GTK_MESSAGE_ERROR
                                                                : GTK_MESSAGE_INFO;
        // The text goes through "%s" so that a percent sign in the message is shown, not taken as
        // a format.
        GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type,
                                                   GTK_BUTTONS_NONE, "%s", spec.message.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), spec.title.c_str());
        if (!spec.cancel_label.empty())
          gtk_dialog_add_button(GTK_DIALOG(dialog), spec.cancel_label.c_str(), GTK_RESPONSE_CANCEL);
        // The conditional yields a temporary string in both cases, and the reference keeps it
        // alive to the end of the function.
        const std::string& ok = spec.ok_label.empty() ? std::string("OK") : spec.ok_label;
        gtk_dialog_add_button(GTK_DIALOG(dialog), ok.c_str(), GTK_RESPONSE_OK);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
        return dialog;
      },
      [](GtkWidget*, gint response) { return response == GTK_RESPONSE_OK; });
}

std::optional<std::string> Dialogs::open_file(const FileDialogSpec& spec) {
  return run_dialog(
      main_, [spec] { return file_dialog(spec, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open"); },
      &chosen_file);
}

std::optional<std::string> Dialogs::save_file(const FileDialogSpec& spec) {
  return run_dialog(
      main_, [spec] { return file_dialog(spec, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save"); },
      &chosen_file);
}

}  // namespace orv::gtk
