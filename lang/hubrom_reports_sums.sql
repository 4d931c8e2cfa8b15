-- The sum, combined and limit reports' titles and the headings no window defines. Their
-- other headings are the texts of the browsers' and the record windows' ids they share.
-- 2900 is the title of the detail report by work order; the sum by work order shows it
-- as its window caption.
INSERT OR IGNORE INTO HUBROM (ID, English) VALUES
  (1449, 'Work order:'),
  (1469, 'SphereNo:'),
  (2690, 'Oil usage by work order (sum)'),
  (2700, 'Accumulated oil usage by grades'),
  (2710, 'Accumulated oil usage by users'),
  (2715, 'Oil usage by reel (sum)'),
  (2716, 'Oil usage by sphere (sum)'),
  (2801, 'Periodic oil usage by grades'),
  (2811, 'Accumulated oil usage by user(s), periodic'),
  (2821, 'Periodic oil usage by Jobs'),
  (2841, 'Oil usage by reel (periodic sum)'),
  (2842, 'Periodic oil usage by Grade(s) and Job(s)'),
  (2843, 'Oil usage over limit by work order (periodic sum)'),
  (2844, 'Oil usage over limit by work order (periodic)'),
  (2845, 'Over the dispense frequency limit by Jobs (Periodic)'),
  (2900, 'Oil usage by job number(s)'),
  (2903, 'UserID:'),
  (2921, 'Accumulated oil usage by spheres (Periodic)'),
  (3000, 'Job number:'),
  (3832, 'ReelNo:'),
  (5401, 'Volume limit:'),
  (5402, 'No. of disp.:'),
  (5403, 'Frequency limit:'),
  (5404, 'Frequency:');
