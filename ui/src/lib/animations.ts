// The engine keeps an animation made by element.animate() alive for as long as
// it has a timeline, even once cancelled, and through its effect the animated
// element with its tree. The animation library cancels each of its animations
// when it ends and never plays it again, so every card, row and chart a page
// ever animated would stay in memory long after the page was left. A cancelled
// animation gives up its timeline, and nothing holds it any more.

let released = false;

/** Once per document, before the first animation starts. */
export function releaseEndedAnimations(proto: Animation | undefined = globalThis.Animation?.prototype): void {
  if (released || !proto) return;
  released = true;
  const cancel = proto.cancel;
  proto.cancel = function (this: Animation) {
    cancel.call(this);
    this.timeline = null;
  };
}
