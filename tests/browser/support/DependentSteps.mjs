// Test steps that build on each other: once one fails, the rest are skipped rather than each
// waiting out its deadline on a page that is not there.
import { it } from 'node:test';

export function dependentSteps() {
  let failedStep = null;
  return (name, body) =>
    it(name, async (t) => {
      if (failedStep) {
        t.skip(`after the failed step "${failedStep}"`);
        return;
      }
      try {
        await body();
      } catch (error) {
        failedStep = name;
        throw error;
      }
    });
}
