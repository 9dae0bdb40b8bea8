// ===== assistant =====

