// When the twin asks the browser for a frame. No DOM here (checked by `npm test`): the page
// passes requestAnimationFrame and its drawing in.
//
// A frame is asked for only after something changed (`wake`) and again only while the drawn
// frame says something still moves (a gesture, a colour fade). A still scene therefore asks for
// nothing, and the host window around the view draws nothing either; on a software renderer every
// frame costs real CPU.

// request(cb) -> id, cancel(id): the browser's frame calls. canDraw(): false while the page is
// hidden or has no renderer. draw(now): draws one frame, true while something still moves.
export function createFrameLoop({ request, cancel, canDraw, draw }) {
  let pending = 0;
  const loop = {
    frames: 0,
    // Asks for one frame, unless one is already asked for or none may be drawn.
    wake() {
      if (!pending && canDraw()) pending = request(tick);
    },
    // Forgets the frame asked for (the page hides, the context is lost).
    stop() {
      if (pending) cancel(pending);
      pending = 0;
    },
    get waiting() {
      return pending !== 0;
    },
  };
  function tick(now) {
    pending = 0;
    if (!canDraw()) return;
    const moving = draw(now);
    loop.frames++;
    if (moving) loop.wake();
  }
  return loop;
}
