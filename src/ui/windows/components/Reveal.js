.pragma library

// Scrolls `view` (a Flickable) just enough to show `item` whole, with `margin` around it, when
// `item` lies inside `content` (an item of the view's content): a control the keyboard reaches
// below or above the view comes into it.
function reveal(view, content, item, margin) {
    let inside = item;
    while (inside && inside !== content)
        inside = inside.parent;
    if (!inside)
        return;
    const top = item.mapToItem(view.contentItem, 0, 0).y - margin;
    const bottom = top + item.height + 2 * margin;
    const most = Math.max(0, view.contentHeight - view.height);
    if (top < view.contentY)
        view.contentY = Math.max(0, top);
    else if (bottom > view.contentY + view.height)
        view.contentY = Math.min(most, bottom - view.height);
}
