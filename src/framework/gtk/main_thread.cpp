/*
 * Boxes a job on the heap and hands the box to the default main context, which runs it once and
 * then frees it.
 */
#include "framework/gtk/main_thread.hpp"

#include <glib.h>

#include <memory>

namespace kelmor::framework::gtk {
namespace {

using Job = std::function<void()>;

gboolean run_job(gpointer data) {
    (*static_cast<Job*>(data))();
    return G_SOURCE_REMOVE;
}

void drop_job(gpointer data) {
    // The temporary unique_ptr deletes the job as soon as it is built, whether or not the job ever
    // ran.
    std::unique_ptr<Job>(static_cast<Job*>(data));
}

}  // namespace

void post_to_main(std::function<void()> job) {
    auto box = std::make_unique<Job>(std::move(job));
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_job, box.release(), drop_job);
}

}  // namespace kelmor::framework::gtk
