/** Milliseconds from now to the next local midnight, whatever length the day has (23, 24 or 25 hours). */
export function msUntilNextMidnight(now: Date): number {
  const next = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1, 0, 0, 0, 0);
  return Math.max(next.getTime() - now.getTime(), 0);
}
