import QtQuick

// Two dashed lines through the centre of the item, vertical and horizontal: white at 18 %, one
// point wide, butt caps, 4 on and 4 off, redrawn at any size.
Canvas {
    id: root

    onWidthChanged: root.requestPaint()
    onHeightChanged: root.requestPaint()

    onPaint: {
        const ctx = root.getContext("2d");
        ctx.reset();
        ctx.strokeStyle = Qt.rgba(1, 1, 1, 0.18);
        ctx.lineWidth = 1;
        ctx.lineCap = "butt";
        ctx.lineJoin = "miter";
        ctx.miterLimit = 10;
        ctx.setLineDash([4, 4]);
        ctx.lineDashOffset = 0;
        ctx.beginPath();
        ctx.moveTo(root.width / 2, 0);
        ctx.lineTo(root.width / 2, root.height);
        ctx.moveTo(0, root.height / 2);
        ctx.lineTo(root.width, root.height / 2);
        ctx.stroke();
    }
}
