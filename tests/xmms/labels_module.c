// SPDX-License-Identifier: GPL-2.0-or-later
/* A GTK module (built for GTK 2 or GTK 3, as the player is) that the tests load into the real
 * player (GTK_MODULES): it publishes what the player's windows say, for the test to read over X.
 * Every 50 ms, each mapped top-level window gets two UTF-8 properties, in the window's X pixels (a
 * scaled GTK 3 window has more of them than GTK pixels), line breaks in a text as "\n":
 *   VPGLS_LABELS  one line per mapped label: "x y width height<TAB>text"
 *   VPGLS_ROWS    one line per row of each mapped list (a GtkTreeView; in GTK 2 also a GtkCList),
 *                 whose rows are no labels: "x y width height selected<TAB>title<TAB>text", the
 *                 first column's cell as the list's model and renderer give it, the list named by
 *                 that column's title, selected 1 or 0. */
#include <gtk/gtk.h>
#include <string.h>

enum { kPeriodMs = 50 };

typedef struct {
    GString *labels;
    GString *rows;
} Found;

static gint scale(GtkWidget *widget)
{
#if GTK_CHECK_VERSION(3, 10, 0)
    return gtk_widget_get_scale_factor(widget);
#else
    (void)widget;
    return 1;
#endif
}

static void append_text(GString *out, const gchar *text)
{
    gchar **lines = g_strsplit(text != NULL ? text : "", "\n", -1);
    gchar *joined = g_strjoinv("\\n", lines);
    g_string_append(out, joined);
    g_free(joined);
    g_strfreev(lines);
}

/* A row's cell, given in the coordinates of the list's own GdkWindow that holds its rows
 * (bin), moved into the top-level's: both windows' origins on the screen, in GTK pixels. */
static void append_row(GString *out, GtkWidget *top, GdkWindow *bin, GdkRectangle cell,
                       gboolean selected, const gchar *title, const gchar *text)
{
    gint bx = 0, by = 0, tx = 0, ty = 0;
    gdk_window_get_origin(bin, &bx, &by);
    gdk_window_get_origin(gtk_widget_get_window(top), &tx, &ty);
    const gint k = scale(top);
    g_string_append_printf(out, "%d %d %d %d %d\t", k * (bx - tx + cell.x), k * (by - ty + cell.y),
                           k * cell.width, k * cell.height, selected ? 1 : 0);
    append_text(out, title);
    g_string_append_c(out, '\t');
    append_text(out, text);
    g_string_append_c(out, '\n');
}

static void collect_tree_view(GtkTreeView *view, GtkWidget *top, GString *out)
{
    GtkTreeModel *model = gtk_tree_view_get_model(view);
    GtkTreeViewColumn *column = gtk_tree_view_get_column(view, 0);
    GdkWindow *bin = gtk_tree_view_get_bin_window(view);
    if (model == NULL || column == NULL || bin == NULL)
        return;
    GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
    GtkCellRenderer *renderer = NULL;
    for (GList *node = cells; node != NULL && renderer == NULL; node = node->next)
        if (GTK_IS_CELL_RENDERER_TEXT(node->data))
            renderer = node->data;
    g_list_free(cells);
    if (renderer == NULL)
        return;
    GtkTreeSelection *selection = gtk_tree_view_get_selection(view);
    GtkTreeIter iter;
    for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more;
         more = gtk_tree_model_iter_next(model, &iter)) {
        /* The text the cell shows: the renderer set from the model as for drawing. */
        gtk_tree_view_column_cell_set_cell_data(column, model, &iter, FALSE, FALSE);
        gchar *text = NULL;
        g_object_get(renderer, "text", &text, NULL);
        GtkTreePath *path = gtk_tree_model_get_path(model, &iter);
        GdkRectangle cell;
        gtk_tree_view_get_cell_area(view, path, column, &cell);
        gtk_tree_path_free(path);
        append_row(out, top, bin, cell, gtk_tree_selection_iter_is_selected(selection, &iter),
                   gtk_tree_view_column_get_title(column), text);
        g_free(text);
    }
}

#if !GTK_CHECK_VERSION(3, 0, 0)
/* GtkCList draws its rows itself: one pixel between rows and above the first (its CELL_SPACING),
 * scrolled by its offsets. */
static void collect_clist(GtkCList *list, GtkWidget *top, GString *out)
{
    enum { kCellSpacing = 1 };
    if (list->columns < 1 || list->clist_window == NULL)
        return;
    gint row = 0;
    for (GList *node = list->row_list; node != NULL; node = node->next, row++) {
        const GtkCListRow *item = node->data;
        gchar *text = NULL;
        if (!gtk_clist_get_text(list, row, 0, &text))
            text = NULL;
        GdkRectangle cell = {list->column[0].area.x + list->hoffset,
                             list->row_height * row + (row + 1) * kCellSpacing + list->voffset,
                             list->column[0].area.width, list->row_height};
        append_row(out, top, list->clist_window, cell, item->state == GTK_STATE_SELECTED,
                   gtk_clist_get_column_title(list, 0), text);
    }
}
#endif

static void collect(GtkWidget *widget, gpointer data)
{
    Found *found = data;
    if (!gtk_widget_get_mapped(widget))
        return;
    GtkWidget *top = gtk_widget_get_toplevel(widget);
    if (GTK_IS_LABEL(widget)) {
        gint x = 0, y = 0;
        gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y);
        GtkAllocation size;
        gtk_widget_get_allocation(widget, &size);
        const gint k = scale(top);
        g_string_append_printf(found->labels, "%d %d %d %d\t", k * x, k * y, k * size.width,
                               k * size.height);
        append_text(found->labels, gtk_label_get_text(GTK_LABEL(widget)));
        g_string_append_c(found->labels, '\n');
    }
    if (GTK_IS_TREE_VIEW(widget))
        collect_tree_view(GTK_TREE_VIEW(widget), top, found->rows);
#if !GTK_CHECK_VERSION(3, 0, 0)
    if (GTK_IS_CLIST(widget))
        collect_clist(GTK_CLIST(widget), top, found->rows);
#endif
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(GTK_CONTAINER(widget), collect, data);
}

/* Written only when changed: a reader never meets a property half replaced for nothing. */
static void publish_property(GtkWidget *top, GdkWindow *window, const gchar *name,
                             const GString *text)
{
    const gchar *last = g_object_get_data(G_OBJECT(top), name);
    if (last != NULL && strcmp(last, text->str) == 0)
        return;
    gdk_property_change(window, gdk_atom_intern(name, FALSE), gdk_atom_intern("UTF8_STRING", FALSE),
                        8, GDK_PROP_MODE_REPLACE, (const guchar *)text->str, (gint)text->len);
    g_object_set_data_full(G_OBJECT(top), name, g_strdup(text->str), g_free);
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
        Found found = {g_string_new(""), g_string_new("")};
        collect(top, &found);
        publish_property(top, window, "VPGLS_LABELS", found.labels);
        publish_property(top, window, "VPGLS_ROWS", found.rows);
        g_string_free(found.labels, TRUE);
        g_string_free(found.rows, TRUE);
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
