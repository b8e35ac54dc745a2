// SPDX-License-Identifier: GPL-2.0-or-later
/* A GTK module (built for GTK 2 or GTK 3, as the player is) that the About test loads into the
 * real player (GTK_MODULES): it publishes what the player's windows say, for the test to read
 * over X. Every 50 ms, each mapped top-level window gets the property VPGLS_LABELS (UTF-8): one
 * line per mapped label, "x y width height<TAB>text" in the window's X pixels (a scaled GTK 3
 * window has more of them than GTK pixels), the text's line breaks as "\n". */
#include <gtk/gtk.h>
#include <string.h>

enum { kPeriodMs = 50 };

static gint scale(GtkWidget *widget)
{
#if GTK_CHECK_VERSION(3, 10, 0)
    return gtk_widget_get_scale_factor(widget);
#else
    (void)widget;
    return 1;
#endif
}

static void collect(GtkWidget *widget, gpointer data)
{
    GString *out = data;
    if (GTK_IS_LABEL(widget) && gtk_widget_get_mapped(widget)) {
        GtkWidget *top = gtk_widget_get_toplevel(widget);
        gint x = 0, y = 0;
        gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y);
        GtkAllocation size;
        gtk_widget_get_allocation(widget, &size);
        const gint k = scale(top);
        gchar **lines = g_strsplit(gtk_label_get_text(GTK_LABEL(widget)), "\n", -1);
        gchar *text = g_strjoinv("\\n", lines);
        g_string_append_printf(out, "%d %d %d %d\t%s\n", k * x, k * y, k * size.width,
                               k * size.height, text);
        g_free(text);
        g_strfreev(lines);
    }
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(GTK_CONTAINER(widget), collect, data);
}

static gboolean publish(gpointer unused)
{
    (void)unused;
    GList *tops = gtk_window_list_toplevels();
    for (GList *node = tops; node != NULL; node = node->next) {
        GtkWidget *top = node->data;
        GdkWindow *window = gtk_widget_get_window(top);
        if (!gtk_widget_get_mapped(top) || window == NULL)
            continue;
        GString *out = g_string_new("");
        collect(top, out);
        const gchar *last = g_object_get_data(G_OBJECT(top), "vpgls-labels");
        if (last == NULL || strcmp(last, out->str) != 0) {
            gdk_property_change(window, gdk_atom_intern("VPGLS_LABELS", FALSE),
                                gdk_atom_intern("UTF8_STRING", FALSE), 8, GDK_PROP_MODE_REPLACE,
                                (const guchar *)out->str, (gint)out->len);
            g_object_set_data_full(G_OBJECT(top), "vpgls-labels", g_strdup(out->str), g_free);
        }
        g_string_free(out, TRUE);
    }
    g_list_free(tops);
    return TRUE;
}

G_MODULE_EXPORT void gtk_module_init(gint *argc, gchar ***argv)
{
    (void)argc;
    (void)argv;
    g_timeout_add(kPeriodMs, publish, NULL);
}
