-- The report parameter dialogs: titles, prompts, hints and the messages that refuse an
-- empty input (text, then its caption). Ids other windows define first keep their
-- texts: OK and Cancel (1104, 1105), and the titles of the tank, work-order, sphere and
-- reel dialogs (1241, 1449, 1469, 2080), which print as the browsers' and the reports'
-- headings.
INSERT OR IGNORE INTO HUBROM (ID, English) VALUES
  (902, 'WO number input'),
  (903, 'Please type a work order number, or % for every work order.'),
  (904, 'Tank number input'),
  (905, 'Please type a tank number, or % for every tank.'),
  (906, 'Reel number input'),
  (907, 'Please type a reel number, or % for every reel.'),
  (910, 'Sphere number input'),
  (911, 'Please type a sphere number, or % for every sphere.'),
  (912, 'User input'),
  (913, 'Please type a user id, or % for every user.'),
  (914, 'Fluid name input'),
  (915, 'Please type a fluid name, or % for every fluid.'),
  (916, 'Limit volume input'),
  (917, 'Please type the volume limit.'),
  (918, 'Limit frequency input'),
  (919, 'Please type the frequency limit.'),
  (1440, 'Time period input'),
  (1450, 'Type WO-number'),
  (1451, '(Use % as Wildcard)'),
  (1452, 'Start time:'),
  (1453, 'YYYY-MM-DD'),
  (1454, 'End time:'),
  (1457, 'Type Reel number'),
  (1470, 'Type Sphere number'),
  (1479, 'User input'),
  (1480, 'Type UserID'),
  (1489, 'Fluid name input'),
  (1490, 'Type fluid name'),
  (5449, 'Limit volume input'),
  (5450, 'Type volume limit'),
  (5451, '(Sets the warning limit.)'),
  (5452, 'Type frequency limit');
